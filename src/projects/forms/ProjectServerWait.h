#pragma once

// How the project window waits on its source and target servers (the
// checks before a run, the connections and lists of its catalogs): the
// call runs off the user-interface thread through waitForServer, so the
// program stays usable, with progress and Cancel. The connectors' failures
// the call reports to the dialogs it is given are shown once the wait has
// ended, in order. The call must own everything it touches: after a Cancel
// it runs on, on its own thread, and what it made is dropped there. In
// batch mode (no user to cancel) the call runs where it is made.

#include <QString>
#include <functional>

class IConnectDialogs;
class QWidget;

// True when the call ended (what it raised is raised here); false when the
// wait was cancelled (nothing it reported is shown then).
bool waitForProjectServers(QWidget* window, const QString& status, bool showDialogs,
                           const std::function<void(IConnectDialogs* dialogs)>& call);
