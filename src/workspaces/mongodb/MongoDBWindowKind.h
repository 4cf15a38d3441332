#pragma once

// The "MongoDB" kind of the window dispatcher. The program registers it at
// start (registerMongoDBWindowKind, from main); tests register it themselves.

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
