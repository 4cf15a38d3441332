/*
 * Checks the search for a newer program version in three stages: reading the version from the text
 * of the download page, deciding whether it is to be announced, and the whole way from request to
 * answer. The first two stages work on plain strings and need no server. The third runs
 * findNewVersion against a scripted local server, with a temporary file that must be gone
 * afterwards whether the download worked or not.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/core/UpdateCheck.h"
#include "support/ClosedPort.h"
#include "support/PeerEnv.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// A download page that names the version the way the maker's page does.
std::string page(const std::string& versionLine, const std::string& between = "\n") {
  // The link is in mixed case here and in lower case in the window cases below; both have to be
  // found. The text in between sets the distance from version to link.
  return "<html><body><h2>RudoriverAdivevaz</h2>\n<p>" + versionLine + "</p>" + between +
         "<a href=\"soft/RudoriverAdivevaz_setup.zip\">Download</a>\n</body></html>";
}

// The scripted server answers /status/<code> with the body given in the query.
std::string served(int status, const std::string& body) {
  // Percent-encoding keeps the quotes, blanks and angle brackets of the page inside the one query
  // value.
  return std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("httpscript"))) +
         std::string("/status/").append(std::to_string(status)) +
         "?body=" + QByteArray::fromStdString(body).toPercentEncoding().toStdString();
}

int unusedPort() { return rudo::test::closedPort(); }

TEST(UpdateCheck, VersionOfTheDownloadPage) {
  // v has 24 characters. At the exact edge 74 dashes follow, then the 3 characters that open the
  // link tag before href: 24 + 74 + 3 = 101, so the window starts at the first letter of v. One
  // more dash gives 102, the first letter falls out and no version is found.
  const std::string v = "version 2.0.73 released ";
  struct Case {
    const char* what;
    std::string page;
    std::string version;
  };
  // Letter case and the number of blanks do not matter, but the address must stand in double
  // quotes and the version text must come before it. A page that lacks either gives an empty text.
  const std::vector<Case> cases = {
      {"usual page", page("Version 2.0.73 released on 12 May"), "2.0.73"},
      {"any letter case", page("VERSION 2.0.73 RELEASED 12 MAY"), "2.0.73"},
      {"blanks around the version", page("Version   2.0.74\t released today"), "2.0.74"},
      {"first version text near the link",
       page("version 2.0.80 released today, version 2.0.81 released today"), "2.0.80"},
      {"version text too far before the link", page("Version 2.0.73 released", std::string(120, ' ')), ""},
      // The window is the last 101 characters before the link.
      {"window edge exactly",
       v + std::string(101 - v.size() - 3, '-') + "<a href=\"soft/rudoriveradivevaz_x\">", "2.0.73"},
      {"window edge missed by one",
       v + std::string(101 - v.size() - 2, '-') + "<a href=\"soft/rudoriveradivevaz_x\">", ""},
      {"no released text", page("Version 2.0.73 is out"), ""},
      {"no version text", page("Released today"), ""},
      {"no download link", "<p>Version 2.0.73 released</p><a href=\"soft/other_setup.zip\">", ""},
      {"link with another address form",
       "<p>Version 2.0.73 released</p><a href='soft/rudoriveradivevaz_s.zip'>", ""},
      {"version only after the link",
       "<a href=\"soft/rudoriveradivevaz_s.zip\"></a><p>Version 2.0.73 released</p>", ""},
      {"empty page", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(announcedVersion(c.page), c.version) << c.what;
}

TEST(UpdateCheck, WhichVersionsAreAnnounced) {
  struct Case {
    std::string version, own, warned;
    bool announce;
  };
  // A version must be newer than own, and it is not announced again once warned holds it: with
  // warned at 2.0.73 that version is silent, but 2.0.74 is announced. Compared by parts, 20073
  // would beat 2, so a number without dots needs a rule of its own.
  const std::vector<Case> cases = {
      {"2.0.73", "2.0.72", "2.0.72", true},  {"2.0.72", "2.0.72", "2.0.72", false},
      {"2.0.73", "2.0.72", "2.0.73", false},                                         // already announced
      {"20073", "2.0.72", "2.0.72", false},                                          // a build number alone
      {"", "2.0.72", "2.0.72", false},       {"2.0.71", "2.0.72", "2.0.72", false},  // older than the program
      {"2.0.100", "2.0.72", "2.0.72", true},  // parts compare as numbers
      {"2.1", "2.0.72", "2.0.72", true},     {"2.0.72.1", "2.0.72", "2.0.72", true},
      {"2.0.74", "2.0.72", "2.0.73", true},  {"3.0 beta", "2.0.72", "2.0.72", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isVersionToAnnounce(c.version, c.own, c.warned), c.announce) << c.version << " / " << c.warned;
  // Leading zeros do not count, so 072 equals 72, and missing parts count as 0.
  EXPECT_EQ(compareVersions("2.0.72", "2.0.072"), 0);
  EXPECT_EQ(compareVersions("2.0", "2.0.0"), 0);
  // Compared as text, 9 would come after 10. Only the sign of the result has a meaning.
  EXPECT_LT(compareVersions("2.0.9", "2.0.10"), 0);
  EXPECT_GT(compareVersions("10.0", "9.99"), 0);
  // The last part has 30 digits, more than a 64-bit integer can hold, and must still compare as
  // larger than 9.
  EXPECT_GT(compareVersions("2.0.123456789012345678901234567890", "2.0.9"), 0);
}

TEST(UpdateCheck, DownloadFromTheServer) {
  rudo::test::TempDir tmp;
  const std::string file = (tmp.path() / "vr.tmp").string();
  // 2.0.99 is above each version served below, so a run that read the leftover file would return
  // it and fail.
  const std::string older = page("Version 2.0.99 released");
  struct Case {
    const char* what;
    std::string url;
    std::string version;
  };
  // The error answers carry a page with a newer version, which shows that the status alone rules
  // them out.
  const std::vector<Case> cases = {
      {"newer version", served(200, page("Version 2.0.73 released in May")), "2.0.73"},
      {"same version", served(200, page("Version 2.0.72 released")), ""},
      {"page without a version", served(200, "<html><body>Under construction</body></html>"), ""},
      {"server error", served(500, page("Version 2.0.73 released")), ""},
      {"missing page", served(404, page("Version 2.0.73 released")), ""},
      {"refused login", served(401, page("Version 2.0.73 released")), ""},
      {"nobody listening",
       std::string("http://127.0.0.1:").append(std::to_string(unusedPort())) + "/download.html", ""},
      {"answer too slow",
       std::string("http://127.0.0.1:").append(std::to_string(rudo::test::peerPort("httpscript"))) +
           "/slow/4000",
       ""},
      {"no address", "", ""},
  };
  for (const Case& c : cases) {
    // A file left behind by an earlier run is never taken for the download.
    std::ofstream(file) << older;
    // Own and warned version are both 2.0.72, so a page that offers 2.0.72 counts as nothing new.
    EXPECT_EQ(findNewVersion(c.url, file, 1, "2.0.72", "2.0.72"), c.version) << c.what;
    EXPECT_FALSE(fs::exists(file)) << c.what;
  }
  EXPECT_EQ(downloadPageText(served(200, "<p>page</p>"), file, 5), "<p>page</p>");
  EXPECT_FALSE(fs::exists(file));
  // A folder that cannot hold the file: nothing, silently.
  EXPECT_EQ(downloadPageText(served(200, "<p>page</p>"), (tmp.path() / "no/such/vr.tmp").string(), 5), "");
}

}  // namespace
