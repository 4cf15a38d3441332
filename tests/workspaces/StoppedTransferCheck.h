#pragma once

// A window's export or import stopped part-way as a user meets it. An
// export stopped (Cancel between records, Cancel while the server is
// paused, the server stopped), over a file an earlier export left and where
// there was none, leaves the chosen file and its folder as they were and its
// closing message says so; run again to its end, it replaces the file. An
// import is stopped by Cancel while the answer to a record's write is held.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/StoppedExport.h"
#include "shell/forms/JsonFormHooks.h"
#include "support/TcpProxy.h"
#include "workspaces/ServerWaitCheck.h"

namespace rudo::test {

struct ExportStop {
  std::string how;
  std::function<void()> before;             // before the export starts (may be empty)
  QString status;                           // act once the progress shows it (empty: at no status)
  std::function<void(TfrmProgress*)> act;   // there (empty: Cancel)
  bool cancelWait = false;                  // Cancel during the wait that follows
  TMessageKind kind = TMessageKind::Error;  // the closing message's kind
  std::string said;                         // and its start
};

// The usual three stops of an export through `proxy`, acting once the
// progress shows `status`; `pausedSaid` starts the message of a Cancel on a
// paused server.
inline std::vector<ExportStop> usualExportStops(TcpProxy& proxy, const QString& status,
                                                const std::string& pausedSaid = "") {
  return {
      {"Cancel between records", {}, status, {}, false, TMessageKind::Information, "The export was cancelled. "},
      {"Cancel on a paused server", {}, status, [&proxy](TfrmProgress*) { proxy.pause(); }, true,
       TMessageKind::Error, pausedSaid},
      {"the server stopped", {}, status, [&proxy](TfrmProgress*) { proxy.stop(); }, false, TMessageKind::Error, ""},
  };
}

// Runs `exportTo` stopped each way of `stops`, then to its end.
// `afterStop` runs after each stopped run (the window's own checks, a
// pop-up hidden); `expectComplete` is given the text of the complete export.
inline void expectStoppedExportsKeepTheFile(const std::filesystem::path& file, const std::vector<ExportStop>& stops,
                                            TcpProxy& proxy, const std::function<void()>& exportTo,
                                            std::vector<std::pair<TMessageKind, QString>>& messages,
                                            const std::function<void()>& afterStop,
                                            const std::function<void(const std::string&)>& expectComplete) {
  for (const ExportStop& stop : stops)
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(stop.how + (existed ? ", over a file" : ", no file"));
      std::filesystem::remove(file);
      if (existed) writeFileBytes(file, "{\r\n    \"earlier\":\"export\"\r\n}\r\n");
      const FolderState before = FolderState::of(file);
      messages.clear();
      {
        std::optional<OnProgressStatus> at;
        std::optional<ServerWaitCheck> wait;
        if (!stop.status.isEmpty()) at.emplace(stop.status, stop.act);
        if (stop.cancelWait) wait.emplace("");
        // The wait under test is the one after the act: a slow answer before
        // it (a busy machine) is let pass.
        if (wait && at) wait->ready = [&at] { return at->seen(); };
        if (stop.before) stop.before();
        runAsUserCommand(exportTo, messages);
        if (at) {
          EXPECT_TRUE(at->seen());
        }
        if (wait) wait->expectSeen();
      }
      proxy.unpause();
      if (proxy.stopped()) proxy.resume();
      QCoreApplication::processEvents();
      EXPECT_EQ(FolderState::of(file), before);
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back().first, stop.kind);
      const std::string said = messages.back().second.toStdString();
      const std::string kept = existed ? "The file " + file.string() + " is as it was before the export."
                                       : "No file " + file.string() + " was made.";
      EXPECT_EQ(said.rfind(stop.said, 0), 0u) << said;
      ASSERT_GE(said.size(), kept.size());
      EXPECT_EQ(said.substr(said.size() - kept.size()), kept) << said;
      if (afterStop) afterStop();

      messages.clear();
      runAsUserCommand(exportTo, messages);
      EXPECT_TRUE(messages.empty()) << messages.back().second.toStdString();
      expectComplete(FolderState::of(file).bytes);
    }
}

}  // namespace rudo::test
