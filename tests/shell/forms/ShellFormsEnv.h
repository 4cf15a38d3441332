#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "shell/core/CommandLine.h"
#include "shell/core/ShellEnv.h"
#include "shell/forms/MessageDialogs.h"

// A temporary data folder and settings store, and the shell's messages
// collected instead of shown.
class ShellFormsEnv : public ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    batchMode = false;
    setMessageHandler([this](TMessageKind kind, const QString& text) {
      messages.emplace_back(kind, text);
      return answer;
    });
  }
  void TearDown() override {
    setMessageHandler({});
    batchMode = false;
    ShellEnv::TearDown();
  }

  std::vector<std::pair<TMessageKind, QString>> messages;
  bool answer = false;
};
