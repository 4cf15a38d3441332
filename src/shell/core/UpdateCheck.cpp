#include "shell/core/UpdateCheck.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/http/SslHttpCli.h"
#include "shell/core/FileHelpers.h"

namespace {

namespace fs = std::filesystem;

const QString kLinkMark = "soft/rudoriveradivevaz_";
const QString kLink = "href=\"soft/rudoriveradivevaz_";
const QString kVersionMark = "version ";
const QString kReleasedMark = "released ";
// The version is looked for only this close before the download link.
constexpr qsizetype kWindow = 101;

void removeFile(const std::string& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

bool isNumber(const QString& s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string announcedVersion(const std::string& page) {
  const QString text = QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())).toLower();
  if (!text.contains(kLinkMark)) return {};
  const qsizetype link = text.indexOf(kLink);
  if (link < 0) return {};
  const QString window = text.left(link).right(kWindow);
  const qsizetype version = window.indexOf(kVersionMark);
  if (version < 0) return {};
  const qsizetype start = version + kVersionMark.size();
  const qsizetype released = window.indexOf(kReleasedMark, start);
  if (released < 0) return {};
  return window.mid(start, released - start).trimmed().toStdString();
}

int compareVersions(const std::string& a, const std::string& b) {
  const QStringList pa = QString::fromStdString(a).split('.');
  const QStringList pb = QString::fromStdString(b).split('.');
  for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const QString x = i < pa.size() ? pa[i].trimmed() : QString("0");
    const QString y = i < pb.size() ? pb[i].trimmed() : QString("0");
    if (isNumber(x) && isNumber(y)) {
      // Compare digit strings without leading zeros: no overflow for long parts.
      QString nx = x, ny = y;
      while (nx.size() > 1 && nx.front() == '0') nx.remove(0, 1);
      while (ny.size() > 1 && ny.front() == '0') ny.remove(0, 1);
      if (nx.size() != ny.size()) return nx.size() < ny.size() ? -1 : 1;
      if (const int c = nx.compare(ny); c != 0) return c < 0 ? -1 : 1;
    } else if (const int c = x.compare(y); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

bool isVersionToAnnounce(const std::string& version, const std::string& own, const std::string& warned) {
  if (version.empty() || version.find('.') == std::string::npos) return false;
  if (version == own || version == warned) return false;
  return compareVersions(version, own) > 0;
}

std::string downloadPageText(const std::string& url, const std::string& tmpFile, int timeoutSeconds,
                             const THttpCli::TWaiter& waiter) {
  removeFile(tmpFile);
  try {
    std::string body;
    TSslHttpCli cli;
    if (waiter) cli.setWaiter(waiter);
    cli.URL = url;
    cli.Timeout = timeoutSeconds;
    cli.NoCache = true;
    cli.RcvdStream = &body;
    cli.Get();
    if (cli.StatusCode() < 200 || cli.StatusCode() > 299)
      throw EHttpException("unexpected answer", cli.StatusCode());
    // The page is written whole through a file of its own that then takes
    // the name: whatever another program put under the name meanwhile is
    // never opened (a named pipe would keep the window waiting for a
    // reader, for ever when there is none).
    if (!writeWholeFile(tmpFile, body).empty()) throw std::runtime_error("the page could not be written");
    // The text is the page as downloaded, not what the name holds by now.
    removeFile(tmpFile);
    return body;
  } catch (...) {
    // Whatever went wrong, the check ends without a word.
    removeFile(tmpFile);
    return {};
  }
}

std::string findNewVersion(const std::string& url, const std::string& tmpFile, int timeoutSeconds,
                           const std::string& own, const std::string& warned, const THttpCli::TWaiter& waiter) {
  const std::string version = announcedVersion(downloadPageText(url, tmpFile, timeoutSeconds, waiter));
  return isVersionToAnnounce(version, own, warned) ? version : std::string();
}
