#pragma once

// The "MongoDB" kind of the window dispatcher. The program registers it at
// start (registerMongoDBWindowKind, from main); tests register it themselves.

#include <functional>
#include <memory>
#include <string>

#include "access/mongo/MongoProvider.h"

class QWidget;
class TMongo;
class TfrmDBWindow;
struct TDBWindowOpening;

// The kind's factory: connects with the description (connectMongoDB, its
// failures shown as error dialogs; none, no window), creates the window,
// hands it the client and the description, fills the database box from the
// server's list (the description's "database" added at the end when the
// list lacks it or cannot be read), selects the first database and reads its
// collections.
TfrmDBWindow* openMongoDBWindow(TDBWindowOpening& opening);

// Registers openMongoDBWindow under "MongoDB".
void registerMongoDBWindowKind();

// How the requests of a MongoDB window wait: through waitForServer, the
// window disabled meanwhile (a request made off the user-interface thread
// waits where it runs).
TDefaultMongoProvider::TWaiter mongoServerWaiter(QWidget* window);

// Connects with the description (connectMongoDB, nothing shown) off the
// user-interface thread while `window` waits ("Connecting to the MongoDB
// server...", Cancel ends the wait), and runs `then` on the new client in
// the same wait. The client comes back with reconnection on and, for a
// window, that window's waiter. Null when the wait was cancelled
// (`cancelled`) or the connection failed (its reason in `error`; a server
// that does not answer `then`, or breaks the connection, fails it too).
std::unique_ptr<TMongo> connectMongoDBWaited(QWidget* window, const std::string& description, std::string& error,
                                             bool& cancelled, const std::function<void(TMongo&)>& then = {});
