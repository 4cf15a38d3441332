/*
 * Builds the dialog for editing one database connection, with a page of editors per database kind.
 * Each editor is registered in rows_ under its kind and a key, and that table drives layout, tab
 * order, reading and filling. The stack pcDBConfig decides which kind is active; the tab bar
 * shares its indexes and follows it through syncTabBar. A description is parsed by loadConnection
 * and spread over the editors. OK collects the active page, validates it and leaves the new
 * description in jsonConnection, which configureConnection returns after the modal run.
 */
#include "shell/forms/TfrmDBConfig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/forms/FormPlacement.h"
#include "shell/forms/MessageDialogs.h"

namespace {

// FormCreate restores the window placement under this name and done saves it, so both must use the
// same one.
const char* const kPlacementGroup = "dbConfig";

// The kind serves both as the tab's text and as the key into rows_, so it must match the strings
// used there exactly. The help file name is relative to the folder given to loadHelpTexts.
struct PageInfo {
  const char* kind;
  const char* helpCaption;
  const char* gridCaption;
  const char* helpFile;
};

// In the order of connectionKinds().
const PageInfo kPages[] = {
    {"MongoDB", "MongoDB Properties", "MongoDB Connection Properties", "mongodb.html"},
    {"Cassandra", "Cassandra Properties", "Cassandra Connection Properties", "cassandra.html"},
    {"HBase", "HBase Properties", "HBase Connection Properties", "hbase.html"},
    {"CouchDB", "CouchDB Properties", "CouchDB Connection Properties", "couchdb.html"},
    {"Couchbase", "Couchbase Properties", "Couchbase Connection Properties", "couchbase.html"},
    {"Oracle", "Oracle Properties", "Oracle Connection Properties", "oracle.html"},
};

// The kinds whose tab headers this edition shows.
// Widest caption column of the property pages, and the least width of a field.
constexpr int kFieldMinWidth = 260;

// Not the last word on which headers are visible: loadAllowedDataSourceTypes also keeps the header
// of the page being shown.
bool offeredKind(const std::string& kind) { return kind == "Oracle" || kind == "Couchbase"; }

// Reads the bytes as UTF-8. pageSettings goes back with toStdString, also UTF-8, so non-ASCII
// names and passwords survive the round trip.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The editor is created without a parent; it gets one when buildPages adds it to a form layout,
// and is deleted with that page.
QLineEdit* textRow(const char* name, bool masked = false) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  if (masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

// The range must be set before the value. A new QSpinBox goes from 0 to 99, so a port of 8091 set
// first would be cut to 99 and stay there.
QSpinBox* spinRow(const char* name, int minimum, int maximum, int value) {
  auto* s = new QSpinBox;
  s->setObjectName(name);
  s->setRange(minimum, maximum);
  s->setValue(value);
  return s;
}

// A list row. A fresh list row is empty unless a default is given.
QComboBox* listRow(const char* name, const std::vector<std::string>& items, const char* initial = nullptr) {
  auto* c = new QComboBox;
  c->setObjectName(name);
  for (const auto& i : items) c->addItem(qs(i));
  // A combo box selects its first item as soon as one is added, so -1 must be set explicitly to
  // leave the row empty. A default that is not among the items also ends as -1, because findText
  // returns that.
  c->setCurrentIndex(initial ? c->findText(initial) : -1);
  return c;
}

// Compares whole text and case: "one" does not match an item "ONE". The result -1 can go straight
// to setCurrentIndex, where it means no selection.
int exactIndex(const QComboBox* c, const QString& text) {
  for (int i = 0; i < c->count(); ++i)
    if (c->itemText(i) == text) return i;
  return -1;
}

// A panel whose header button folds its content away.
QWidget* collapsiblePanel(const QString& caption, QWidget* content) {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = new QToolButton;
  header->setText(caption);
  header->setCheckable(true);
  header->setChecked(true);
  header->setArrowType(Qt::DownArrow);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header->setAutoRaise(true);
  // Connected after setChecked(true), so the handler does not run during construction; the arrow
  // set by hand above matches the content, which starts open. Naming content as the context object
  // ends the connection when that widget is destroyed.
  QObject::connect(header, &QToolButton::toggled, content, [header, content](bool open) {
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(open);
  });
  layout->addWidget(header);
  layout->addWidget(content);
  return panel;
}

}  // namespace

// buildPages must come first: FormCreate works on the tab bar, the stack, the editors and the help
// boxes it creates.
TfrmDBConfig::TfrmDBConfig(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDBConfig");
  setWindowTitle("Configure Database");
  buildPages();
  FormCreate();
}

TfrmDBConfig::~TfrmDBConfig() = default;

// Works in two stages: first the editors are created and entered in rows_, then the pages are
// generated from rows_. The order within a kind's list is the order on screen and for the Tab key,
// and its first entry gets the initial focus. A new editor needs an entry in both rows_ and
// captions.
void TfrmDBConfig::buildPages() {
  // MongoDB
  vgMongoDBHost = textRow("vgMongoDBHost");
  vgMongoDBPort = spinRow("vgMongoDBPort", 1, 99999, connectionDefaultPort("MongoDB", "port"));
  vgMongoDBName = textRow("vgMongoDBName");
  vgMongoDBUser = textRow("vgMongoDBUser");
  vgMongoDBPwd = textRow("vgMongoDBPwd", true);
  vgMongoDBAuthMech = listRow("vgMongoDBAuthMech", mongoAuthMechanisms());
  // The box is not editable, so a choice once made could not be cleared by typing; eventFilter
  // handles the key.
  vgMongoDBAuthMech->installEventFilter(this);  // the Delete key empties it
  vgMongoDBAuthDB = textRow("vgMongoDBAuthDB");
  // The keys are the names under which pageSettings stores and setPageSettings looks up the
  // values. For spin rows the key is also passed to connectionDefaultPort when no number is
  // stored.
  rows_["MongoDB"] = {{"host", vgMongoDBHost},         {"port", vgMongoDBPort},
                      {"database", vgMongoDBName},     {"user", vgMongoDBUser},
                      {"password", vgMongoDBPwd},      {"mechanism", vgMongoDBAuthMech},
                      {"authdb", vgMongoDBAuthDB}};

  // Cassandra
  vgCassHost = textRow("vgCassHost");
  vgCassPort = spinRow("vgCassPort", 1, 99999, connectionDefaultPort("Cassandra", "port"));
  vgCassUser = textRow("vgCassUser");
  vgCassPwd = textRow("vgCassPwd", true);
  vgCassEncoding = listRow("vgCassEncoding", connectionEncodings(), "Default");
  // Both levels start empty here. Only presetNewConnection fills them in, so an edited connection
  // without stored levels shows them empty.
  vgCassReadLevel = listRow("vgCassReadLevel", cassandraReadLevels());
  vgCassWriteLevel = listRow("vgCassWriteLevel", cassandraWriteLevels());
  rows_["Cassandra"] = {{"host", vgCassHost},         {"port", vgCassPort},
                        {"user", vgCassUser},         {"password", vgCassPwd},
                        {"encoding", vgCassEncoding}, {"readlevel", vgCassReadLevel},
                        {"writelevel", vgCassWriteLevel}};

  // HBase
  vgHBaseHost = textRow("vgHBaseHost");
  vgHBasePort = spinRow("vgHBasePort", 1, 99999, connectionDefaultPort("HBase", "port"));
  vgHBaseInfoPort = spinRow("vgHBaseInfoPort", 1, 99999, connectionDefaultPort("HBase", "infoport"));
  vgHBaseEncoding = listRow("vgHBaseEncoding", connectionEncodings(), "Default");
  rows_["HBase"] = {{"host", vgHBaseHost},
                    {"port", vgHBasePort},
                    {"infoport", vgHBaseInfoPort},
                    {"encoding", vgHBaseEncoding}};

  // CouchDB
  vgCouchDBHost = textRow("vgCouchDBHost");
  vgCouchDBPort = spinRow("vgCouchDBPort", 1, 99999, connectionDefaultPort("CouchDB", "port"));
  vgCouchDBProt = listRow("vgCouchDBProt", httpProtocols(), "http");
  vgCouchDBUser = textRow("vgCouchDBUser");
  vgCouchDBPwd = textRow("vgCouchDBPwd", true);
  vgCouchDBProxyAuthType = listRow("vgCouchDBProxyAuthType", proxyAuthTypes(), "None");
  vgCouchDBProxyHost = textRow("vgCouchDBProxyHost");
  vgCouchDBProxyPort = spinRow("vgCouchDBProxyPort", 0, 65000, 0);
  vgCouchDBProxyUser = textRow("vgCouchDBProxyUser");
  vgCouchDBProxyPwd = textRow("vgCouchDBProxyPwd", true);
  rows_["CouchDB"] = {{"host", vgCouchDBHost},
                      {"port", vgCouchDBPort},
                      {"protocol", vgCouchDBProt},
                      {"user", vgCouchDBUser},
                      {"password", vgCouchDBPwd},
                      {"proxyauthtype", vgCouchDBProxyAuthType},
                      {"proxyhost", vgCouchDBProxyHost},
                      {"proxyport", vgCouchDBProxyPort},
                      {"proxyuser", vgCouchDBProxyUser},
                      {"proxypwd", vgCouchDBProxyPwd}};

  // Couchbase. The proxy port starts at 0 ("no proxy"), like CouchDB's.
  vgCouchbaseHost = textRow("vgCouchbaseHost");
  vgCouchbasePort = spinRow("vgCouchbasePort", 1, 99999, connectionDefaultPort("Couchbase", "port"));
  vgCouchbaseRestPort =
      spinRow("vgCouchbaseRestPort", 1, 99999, connectionDefaultPort("Couchbase", "restport"));
  vgCouchbaseProt = listRow("vgCouchbaseProt", httpProtocols(), "http");
  vgCouchbaseUser = textRow("vgCouchbaseUser");
  vgCouchbasePwd = textRow("vgCouchbasePwd", true);
  vgCouchbaseProxyAuthType = listRow("vgCouchbaseProxyAuthType", proxyAuthTypes(), "None");
  vgCouchbaseProxyHost = textRow("vgCouchbaseProxyHost");
  vgCouchbaseProxyPort = spinRow("vgCouchbaseProxyPort", 0, 65000, 0);
  vgCouchbaseProxyUser = textRow("vgCouchbaseProxyUser");
  vgCouchbaseProxyPwd = textRow("vgCouchbaseProxyPwd", true);
  rows_["Couchbase"] = {{"host", vgCouchbaseHost},
                        {"port", vgCouchbasePort},
                        {"restport", vgCouchbaseRestPort},
                        {"protocol", vgCouchbaseProt},
                        {"user", vgCouchbaseUser},
                        {"password", vgCouchbasePwd},
                        {"proxyauthtype", vgCouchbaseProxyAuthType},
                        {"proxyhost", vgCouchbaseProxyHost},
                        {"proxyport", vgCouchbaseProxyPort},
                        {"proxyuser", vgCouchbaseProxyUser},
                        {"proxypwd", vgCouchbaseProxyPwd}};

  // Oracle
  vgOracleUser = textRow("vgOracleUser");
  vgOraclePwd = textRow("vgOraclePwd", true);
  vgOracleDB = textRow("vgOracleDB");
  rows_["Oracle"] = {{"user", vgOracleUser}, {"password", vgOraclePwd}, {"database", vgOracleDB}};

  // Captions in display order.
  const std::map<QWidget*, const char*> captions = {
      {vgMongoDBHost, "Host"},
      {vgMongoDBPort, "Port"},
      {vgMongoDBName, "Database Name"},
      {vgMongoDBUser, "User name"},
      {vgMongoDBPwd, "Password"},
      {vgMongoDBAuthMech, "Authentication Mechanism"},
      {vgMongoDBAuthDB, "Authentication Database"},
      {vgCassHost, "Host"},
      {vgCassPort, "Port"},
      {vgCassUser, "User name"},
      {vgCassPwd, "Password"},
      {vgCassEncoding, "Encoding"},
      {vgCassReadLevel, "Read Consistency Level"},
      {vgCassWriteLevel, "Write Consistency Level"},
      {vgHBaseHost, "Host"},
      {vgHBasePort, "Port"},
      {vgHBaseInfoPort, "Info Port"},
      {vgHBaseEncoding, "Encoding"},
      {vgCouchDBHost, "Host"},
      {vgCouchDBPort, "Port"},
      {vgCouchDBProt, "Protocol"},
      {vgCouchDBUser, "User name"},
      {vgCouchDBPwd, "Password"},
      {vgCouchDBProxyAuthType, "Proxy Authetication Type"},
      {vgCouchDBProxyHost, "Proxy Server Host"},
      {vgCouchDBProxyPort, "Proxy Server Port"},
      {vgCouchDBProxyUser, "Proxy Server User"},
      {vgCouchDBProxyPwd, "Proxy Server User Password"},
      {vgCouchbaseHost, "Host"},
      {vgCouchbasePort, "Port"},
      {vgCouchbaseRestPort, "REST Port"},
      {vgCouchbaseProt, "Protocol"},
      {vgCouchbaseUser, "User name"},
      {vgCouchbasePwd, "Password"},
      {vgCouchbaseProxyAuthType, "Proxy Authentication Type"},
      {vgCouchbaseProxyHost, "Proxy Server Host"},
      {vgCouchbaseProxyPort, "Proxy Server Port"},
      {vgCouchbaseProxyUser, "Proxy Server User"},
      {vgCouchbaseProxyPwd, "Proxy Server User Password"},
      {vgOracleUser, "User name"},
      {vgOraclePwd, "Password"},
      {vgOracleDB, "Oracle TNS Service Name/host:port:SID or host:port:SN=dbservice"},
  };

  tabDBConfig = new QTabBar;
  tabDBConfig->setObjectName("tabDBConfig");
  tabDBConfig->setExpanding(false);
  pcDBConfig = new QStackedWidget;
  pcDBConfig->setObjectName("pcDBConfig");

  // These arrays and kPages run in parallel: entry i of each belongs to the same page. Since pages
  // and tabs are added in this order, i is also the stack index, the tab index and the result of
  // kindIndex. A new kind needs an entry at the same position everywhere, and the loops that count
  // to 6 must be extended.
  QWidget** pages[] = {&tsMongoDB, &tsCassandra, &tsHBase, &tsCouchDB, &tsCouchbase, &tsOracle};
  QTextBrowser** helps[] = {&mMongoDB, &mCass, &mHBase, &mCouchDB, &mCouchBase, &mOracle};
  const char* pageNames[] = {"tsMongoDB", "tsCassandra", "tsHBase", "tsCouchDB", "tsCouchbase", "tsOracle"};
  const char* helpNames[] = {"mMongoDB", "mCass", "mHBase", "mCouchDB", "mCouchBase", "mOracle"};
  for (int i = 0; i < 6; ++i) {
    const PageInfo& info = kPages[i];
    auto* page = new QWidget;
    page->setObjectName(pageNames[i]);
    auto* layout = new QVBoxLayout(page);

    auto* help = new QTextBrowser;
    help->setObjectName(helpNames[i]);
    help->setReadOnly(true);
    // Low enough that the tallest page fits a screen of 800 by 600.
    help->setMinimumHeight(80);
    // The stretch of 1 gives spare height to the help panel, while the property group added below
    // without stretch keeps its natural height.
    layout->addWidget(collapsiblePanel(info.helpCaption, help), 1);

    auto* group = new QGroupBox(info.gridCaption);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The rows follow the order of rows_; captions is only looked up by editor. An editor without
    // a caption makes at() throw std::out_of_range and the dialog cannot be built.
    for (const Row& row : rows_[info.kind]) {
      // Captions stand on one line, whole; the fields take the rest.
      auto* label = new QLabel(captions.at(row.editor));
      // addRow makes the label a buddy by itself only when it is given the caption as a string, so
      // a ready-made label has to be linked here.
      label->setBuddy(row.editor);
      row.editor->setMinimumWidth(kFieldMinWidth);
      form->addRow(label, row.editor);
    }
    layout->addWidget(group);

    *pages[i] = page;
    *helps[i] = help;
    // The first page added becomes the current one, so from here on activeKind has a valid index
    // to work with.
    pcDBConfig->addWidget(page);
    tabDBConfig->addTab(info.kind);
  }

  // A click on a header always shows its page, also the header that the tab
  // bar kept current while the active page's own header was hidden.
  connect(tabDBConfig, &QTabBar::tabBarClicked, this, [this](int index) { tabClicked(index); });
  // Covers changes made without a click, such as with the arrow keys. Both signals are connected
  // after the tabs were added, because the first addTab already emits currentChanged. If one click
  // leads to two calls, the second just sets the same page again.
  connect(tabDBConfig, &QTabBar::currentChanged, this, [this](int index) { tabClicked(index); });

  bOK = new QPushButton("OK");
  bOK->setObjectName("bOK");
  // Enter in a text field therefore acts like a click on OK, including the validation in bOKClick.
  bOK->setDefault(true);
  bCancel = new QPushButton("Cancel");
  bCancel->setObjectName("bCancel");
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  // reject ends in done, so cancelling saves the window placement too.
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);

  // The pages scroll where the screen is smaller than they are (a small
  // screen, a large scale factor), so that OK and Cancel stay on it.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("sbDBConfig");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(pcDBConfig);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabDBConfig);
  layout->addWidget(scroll, 1);
  layout->addLayout(buttons);
  // Gives the starting size. It has to precede restoreFormPlacement in FormCreate, otherwise it
  // would overwrite a restored size.
  resize(sizeOnScreen(*this, QSize(560, 640)));

  // Tab walks the shown page's rows top to bottom, then OK and Cancel, the
  // tab headers, and the page's help panel (the hidden pages' rows are
  // skipped).
  QList<QWidget*> chain;
  // The rows of all kinds go into one chain, so it need not be rebuilt when another page is shown.
  for (const std::string& kind : connectionKinds())
    for (const Row& row : rows_[kind]) chain << row.editor;
  chain << bOK << bCancel << tabDBConfig;
  // findChildren descends through all levels and meets the editors again; the contains test keeps
  // them at their earlier place and lets through what is left, such as the panel headers and help
  // boxes.
  for (int i = 0; i < pcDBConfig->count(); ++i)
    for (QWidget* w : pcDBConfig->widget(i)->findChildren<QWidget*>())
      if (w->focusPolicy() != Qt::NoFocus && !chain.contains(w)) chain << w;
  // setTabOrder needs both widgets in the same window, so this must stay after the layouts have
  // put the pages and buttons into the dialog.
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Relies on the stack already showing the wanted page, since activeKind reads it. Callers
// therefore switch the page first.
void TfrmDBConfig::focusFirstField() {
  auto it = rows_.find(activeKind());
  if (it != rows_.end() && !it->second.empty()) it->second.front().editor->setFocus(Qt::OtherFocusReason);
}

// During the loop the stack is still on page 0, whose header gets hidden, so syncTabBar leaves the
// tab bar alone. setActiveKind then brings stack and tab bar together on Oracle, the one header
// left visible.
void TfrmDBConfig::FormCreate() {
  restoreFormPlacement(*this, kPlacementGroup);
  for (const std::string& kind : connectionKinds()) setKindTabVisible(kind, kind == "Oracle");
  setActiveKind("Oracle");
  for (QLineEdit* e : {vgCouchDBProxyHost, vgCouchDBProxyUser, vgCouchDBProxyPwd, vgCouchbaseProxyHost,
                       vgCouchbaseProxyUser, vgCouchbaseProxyPwd})
    e->clear();
  loadHelpTexts(programHelpFolder());
}

// Based on the folder of the executable, so the working directory the program was started from
// does not matter.
QString TfrmDBConfig::programHelpFolder() { return QCoreApplication::applicationDirPath() + "/Help"; }

// Can be called again with another folder: each box is cleared first, so the notice about a
// missing file is not added below older text. A file that cannot be opened affects just its own
// box.
void TfrmDBConfig::loadHelpTexts(const QString& folder) {
  QTextBrowser* boxes[] = {mMongoDB, mCass, mHBase, mCouchDB, mCouchBase, mOracle};
  for (int i = 0; i < 6; ++i) {
    const QString path = QDir(folder).filePath(kPages[i].helpFile);
    QFile file(path);
    boxes[i]->clear();
    if (file.open(QIODevice::ReadOnly))
      boxes[i]->setHtml(QString::fromUtf8(file.readAll()));
    else
      boxes[i]->append("No help file found: " + QDir::toNativeSeparators(path));
  }
}

// The index found here is used directly for the tab bar and the stack. The comparison is exact,
// and callers must handle -1 for an unknown kind.
int TfrmDBConfig::kindIndex(const std::string& kind) const {
  const auto& kinds = connectionKinds();
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == kind) return static_cast<int>(i);
  return -1;
}

// Needs a current page: with an empty stack the index is -1 and at() throws.
std::string TfrmDBConfig::activeKind() const { return connectionKinds().at(pcDBConfig->currentIndex()); }

// The stack is switched first because syncTabBar and focusFirstField both read the active page
// from it. An unknown kind changes nothing. A hidden header is not shown by this call;
// loadConnection makes it visible beforehand.
void TfrmDBConfig::setActiveKind(const std::string& kind) {
  const int i = kindIndex(kind);
  if (i < 0) return;
  pcDBConfig->setCurrentIndex(i);
  syncTabBar();
  focusFirstField();
}

bool TfrmDBConfig::isKindTabVisible(const std::string& kind) const {
  const int i = kindIndex(kind);
  return i >= 0 && tabDBConfig->isTabVisible(i);
}

void TfrmDBConfig::setKindTabVisible(const std::string& kind, bool visible) {
  const int i = kindIndex(kind);
  // Setting an unchanged visibility would make the tab bar forget a pending
  // relayout of its headers, so only changes are passed on.
  if (i < 0 || tabDBConfig->isTabVisible(i) == visible) return;
  {
    // The tab bar moves its current tab away from a header it hides; the page
    // shown is the stack's and stays.
    QSignalBlocker block(tabDBConfig);
    tabDBConfig->setTabVisible(i, visible);
  }
  // When the active page's header reappears, the tab bar may have moved to another one. With page
  // 5 active, hiding and showing tab 5 would otherwise leave a different header selected.
  syncTabBar();
}

void TfrmDBConfig::setAllKindTabsVisible(bool visible) {
  for (const std::string& kind : connectionKinds()) setKindTabVisible(kind, visible);
}

// Copies the page choice from the stack to the tab bar, not the other way round. If the active
// page's header is hidden, the bar keeps its own current tab. Signals are blocked because
// currentChanged would run tabClicked and move the focus.
void TfrmDBConfig::syncTabBar() {
  const int active = pcDBConfig->currentIndex();
  if (active >= 0 && tabDBConfig->isTabVisible(active)) {
    QSignalBlocker block(tabDBConfig);
    tabDBConfig->setCurrentIndex(active);
  }
}

void TfrmDBConfig::tabClicked(int index) {
  // A click on the empty part of the bar reports index -1.
  if (index < 0 || index >= pcDBConfig->count() || !tabDBConfig->isTabVisible(index)) return;
  pcDBConfig->setCurrentIndex(index);
  syncTabBar();
  focusFirstField();
}

void TfrmDBConfig::loadAllowedDataSourceTypes() {
  // The shown page keeps its header, so that the selected header is always
  // the shown page's (an edited connection of a kind the edition does not
  // offer stays on its page with its header).
  const std::string shown = activeKind();
  // With MongoDB shown, for instance, the visible headers become MongoDB, Couchbase and Oracle.
  // The exception is judged at the time of the call: after a switch to another page, the old
  // header stays until this runs again.
  for (const std::string& kind : connectionKinds()) setKindTabVisible(kind, offeredKind(kind) || kind == shown);
}

// Fills in only the values that differ from or confirm the defaults of buildPages; the remaining
// rows are left as they are, so it expects a freshly built dialog.
void TfrmDBConfig::presetNewConnection() {
  setAllKindTabsVisible(true);
  vgCassEncoding->setCurrentText("Default");
  // On a box that is not editable, setCurrentText selects the item with this text and does nothing
  // if there is none. The names must therefore occur in the lists given to listRow.
  vgCassReadLevel->setCurrentText("ONE");
  vgCassWriteLevel->setCurrentText("ANY");
  vgHBaseEncoding->setCurrentText("Default");
  loadAllowedDataSourceTypes();
  setActiveKind("Oracle");
}

// Turns each editor of one page into text, whether or not that page is shown. Masked fields yield
// their real text, spin rows always a number, and a list without a selection an empty string. An
// unknown kind gives settings with the dbtype but no values.
ConnectionSettings TfrmDBConfig::pageSettings(const std::string& kind) const {
  ConnectionSettings s;
  s.dbtype = kind;
  auto it = rows_.find(kind);
  if (it == rows_.end()) return s;
  for (const Row& row : it->second) {
    QString text;
    if (auto* e = qobject_cast<QLineEdit*>(row.editor))
      text = e->text();
    else if (auto* sp = qobject_cast<QSpinBox*>(row.editor))
      text = QString::number(sp->value());
    else if (auto* c = qobject_cast<QComboBox*>(row.editor))
      text = c->currentIndex() < 0 ? QString() : c->currentText();
    // Empty fields are stored as well, so each row of the page has an entry for the validation to
    // look at.
    s.values[row.key] = text.toStdString();
  }
  return s;
}

// Fills the page named by dbtype without switching to it. The other pages keep their contents, and
// an unknown kind is ignored.
void TfrmDBConfig::setPageSettings(const ConnectionSettings& settings) {
  auto it = rows_.find(settings.dbtype);
  if (it == rows_.end()) return;
  for (const Row& row : it->second) {
    const QString text = qs(settings.value(row.key));
    if (auto* e = qobject_cast<QLineEdit*>(row.editor)) {
      e->setText(text);
    } else if (auto* sp = qobject_cast<QSpinBox*>(row.editor)) {
      // A spin row cannot be empty: no number means the row's default.
      bool ok = false;
      const int v = text.trimmed().toInt(&ok);
      // A number outside the row's range is clamped by the spin box: a stored 0 shows as 1 in a
      // row that starts at 1.
      sp->setValue(ok ? v : connectionDefaultPort(settings.dbtype, row.key));
    } else if (auto* c = qobject_cast<QComboBox*>(row.editor)) {
      int i = exactIndex(c, text);
      if (i < 0 && !text.isEmpty()) {
        // A stored value the list does not offer is kept, not replaced.
        c->addItem(text);
        i = c->count() - 1;
      }
      // Empty text arrives here as -1 and clears the selection. A value added above stays in the
      // list, so loading it again finds it and adds no second copy.
      c->setCurrentIndex(i);
    }
  }
}

// Returns false before touching any widget when the description cannot be parsed or names an
// unknown kind. The header is made visible before the page is activated, because syncTabBar does
// not select a hidden header.
bool TfrmDBConfig::loadConnection(const std::string& description) {
  const auto settings = parseConnectionDescription(description);
  if (!settings || !isConnectionKind(settings->dbtype)) return false;
  setKindTabVisible(settings->dbtype, true);
  setActiveKind(settings->dbtype);
  setPageSettings(*settings);
  return true;
}

// An empty handler brings back the message box of showMessage.
void TfrmDBConfig::setMessageHandler(std::function<void(const QString&)> handler) {
  messageHandler_ = std::move(handler);
}

void TfrmDBConfig::showMessage(const QString& text) {
  if (messageHandler_)
    messageHandler_(text);
  else
    messageError(text, this);
}

// Reads the active page alone; what was typed on other pages is dropped. When validation returns a
// message, the dialog stays open with its input and jsonConnection is unchanged. The result must
// be stored before accept, which ends the modal run after which configureConnection reads it.
void TfrmDBConfig::bOKClick() {
  const ConnectionSettings settings = pageSettings(activeKind());
  const std::string message = validateConnectionSettings(settings);
  if (!message.empty()) {
    showMessage(qs(message));
    return;
  }
  jsonConnection = buildConnectionDescription(settings);
  accept();
}

void TfrmDBConfig::showEvent(QShowEvent* event) {
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored. Skipping them keeps the focus where the user left it.
  if (!event->spontaneous()) {
    loadAllowedDataSourceTypes();
    focusFirstField();
  }
  QDialog::showEvent(event);
  fitWindowOnScreen(*this);
}

bool TfrmDBConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vgMongoDBAuthMech && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    vgMongoDBAuthMech->setCurrentIndex(-1);
    // Returning true consumes the key press, so the combo box does not handle it as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// OK, Cancel, Esc and closing the window all pass through here. The placement is saved before the
// base class hides the dialog.
void TfrmDBConfig::done(int result) {
  saveFormPlacement(*this, kPlacementGroup);
  QDialog::done(result);
}

// A description of nothing but white space counts as a new connection. The result is empty both on
// Cancel and when the description cannot be loaded; in the second case no dialog appears, and the
// caller cannot tell the two apart.
std::optional<std::string> TfrmDBConfig::configureConnection(QWidget* parent, const std::string& description) {
  TfrmDBConfig dialog(parent);
  if (qs(description).trimmed().isEmpty()) {
    dialog.presetNewConnection();
  } else {
    dialog.setAllKindTabsVisible(false);
    // The active page is still Oracle here, so this shows Couchbase and Oracle. loadConnection
    // then adds the header of the edited kind, and showEvent keeps it because that page is active
    // by then.
    dialog.loadAllowedDataSourceTypes();
    if (!dialog.loadConnection(description)) return std::nullopt;
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.jsonConnection;
}
