/*
 * Runs one external program through QProcess, either detached or watched to its end. The watched
 * run waits in an event loop when an application object exists and by repeated waitForFinished
 * calls otherwise. Both ways lead to the same closing checks, which use the process state and the
 * stop flag to tell a cancelled, an abandoned and a finished run apart. The outcome is filled in
 * along the way, with standard error gathered by keepStandardError.
 */
#include "shell/core/ProcessRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace {

constexpr qsizetype kMaxStandardError = 64 * 1024;

// Takes everything out of the process's buffer even when the limit is reached, so a talkative
// program does not fill memory. With 65000 bytes kept, room is 536, and a chunk of 1000 bytes adds
// its first 536.
void keepStandardError(QProcess& process, std::string& kept) {
  const QByteArray chunk = process.readAllStandardError();
  const qsizetype room = kMaxStandardError - static_cast<qsizetype>(kept.size());
  if (room > 0) kept.append(chunk.constData(), static_cast<size_t>(std::min(room, chunk.size())));
}

}  // namespace

bool runProcessAndWait(const std::string& verb, const std::string& file,
                       const std::vector<std::string>& parameters, bool wait, const std::string& folder,
                       const TProcessRedirects& redirects, TProcessOutcome* outcome,
                       const std::atomic<bool>* stop) {
  TProcessOutcome local;
  TProcessOutcome& out = outcome ? *outcome : local;
  // A caller may pass an outcome used before; its old values must not survive, even when the verb
  // is refused.
  out = TProcessOutcome{};

  if (!verb.empty() && QString::fromStdString(verb).compare("open", Qt::CaseInsensitive) != 0) {
    out.errorText = "Unsupported verb \"" + verb + "\".";
    return false;
  }

  QProcess process;
  process.setProgram(QString::fromStdString(file));
  QStringList arguments;
  arguments.reserve(static_cast<qsizetype>(parameters.size()));
  for (const std::string& p : parameters) arguments << QString::fromStdString(p);
  process.setArguments(arguments);
  if (!folder.empty()) process.setWorkingDirectory(QString::fromStdString(folder));
  // With the null device a program that reads its input meets the end of the file at once.
  if (!redirects.standardInputFile.empty())
    process.setStandardInputFile(QString::fromStdString(redirects.standardInputFile));
  else
    process.setStandardInputFile(QProcess::nullDevice());
  if (!redirects.standardOutputFile.empty())
    process.setStandardOutputFile(QString::fromStdString(redirects.standardOutputFile), QIODevice::Truncate);

  if (!wait) {
    if (redirects.standardOutputFile.empty()) process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    out.started = process.startDetached();
    if (!out.started) out.errorText = "Unable to start " + file + ": " + process.errorString().toStdString();
    return out.started;
  }

  QEventLoop loop;
  const bool withEvents = QCoreApplication::instance() != nullptr;
  if (withEvents) {
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&process, &out] { keepStandardError(process, out.standardError); });
  }
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    out.errorText = "Unable to start " + file + ": " + process.errorString().toStdString();
    return false;
  }
  out.started = true;

  // The stop flag is looked at in the thread that owns the process.
  auto stopWanted = [&] { return stop && stop->load(); };
  if (withEvents) {
    // The loop ends with the program, or at once when the application is
    // ending (QCoreApplication::exit leaves every event loop).
    QTimer watch;
    // An atomic flag sends no signal, so a timer looks at it every 50 ms.
    if (stop) {
      QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (stopWanted()) loop.quit();
      });
      watch.start(50);
    }
    // The program may have ended during waitForStarted. Its finished signal then reached a loop
    // not yet running, and entering the loop now could wait for ever.
    if (process.state() != QProcess::NotRunning && !stopWanted()) loop.exec();
  } else {
    // waitForFinished answers false both on a time-out and when the process is no longer running,
    // so the state decides whether to go on.
    while (!process.waitForFinished(stop ? 50 : -1))
      if (stopWanted() || process.state() == QProcess::NotRunning) break;
  }

  // A program that ended by itself counts as finished even if the flag was set meanwhile.
  if (process.state() != QProcess::NotRunning && stopWanted()) {
    process.kill();
    process.waitForFinished(5000);
    out.stopped = true;
    out.errorText = "The wait for " + file + " was cancelled; the program was stopped.";
    return true;
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
    out.errorText = "The wait for " + file + " was abandoned because the program is ending.";
    return false;
  }
  // Picks up what came after the last signal; without an event loop this is the only read.
  keepStandardError(process, out.standardError);
  out.finished = true;
  out.crashed = process.exitStatus() == QProcess::CrashExit;
  if (!out.crashed) out.exitCode = process.exitCode();
  return true;
}
