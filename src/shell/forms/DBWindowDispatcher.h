#pragma once

// The window dispatcher's registry: one factory per database kind ("MongoDB",
// "Oracle", "Cassandra", "HBase", "CouchDB", "Couchbase"), registered by the
// kind's workspace at program start. TfrmMain::openDBWindow looks the kind up
// here; a kind without a factory gets a message that its window is not
// available.
//
// A factory does the kind's part of opening a window:
//   1. asks the kind's connector for a live connection with error reporting
//      on; when there is none (the connector has shown its error) it returns
//      null;
//   2. creates the window with the frame as owner and hands it to
//      opening.adopt at once (which names it "frm" and the running number);
//   3. gives the window the connection and the description and fills its
//      choice lists (the kind's steps); a failure the kind reports itself
//      ends with null, any other failure throws;
//   4. returns the window.
// The dispatcher sets the caption and opens the window as a child or as a
// picker. A window that was adopted but not returned (null or an exception)
// is destroyed by the dispatcher.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

class QWidget;
class TfrmDBWindow;
class TfrmMain;

struct TDBWindowOpening {
  TDBWindowOpening(TfrmMain& frmMain, std::string dbType, std::string jsonConnection,
                   nlohmann::ordered_json description)
      : frmMain(frmMain),
        dbType(std::move(dbType)),
        jsonConnection(std::move(jsonConnection)),
        description(std::move(description)) {}

  TfrmMain& frmMain;
  // The window the opening was asked from (the connection list, a project
  // window), which waits while the connection is opened; may be null.
  QWidget* caller = nullptr;
  std::string dbType;
  std::string jsonConnection;          // the description text as given
  nlohmann::ordered_json description;  // the same, parsed: an object with members

  // Takes a newly created window: the frame becomes its owner, its name is
  // "frm" followed by frmMain.frmCnt, which is incremented.
  void adopt(TfrmDBWindow* window);
  TfrmDBWindow* adopted() const { return adopted_; }

 private:
  TfrmDBWindow* adopted_ = nullptr;
};

using TDBWindowFactory = std::function<TfrmDBWindow*(TDBWindowOpening& opening)>;

// Registers the factory of a kind and returns the one it replaces; an empty
// factory removes the kind.
TDBWindowFactory registerDBWindowKind(const std::string& dbType, TDBWindowFactory factory);
// The factory of a kind, or null.
const TDBWindowFactory* findDBWindowKind(const std::string& dbType);

// The message for a known kind whose window this build does not have.
std::string dbWindowUnavailableMessage(const std::string& dbType);
