// The Data Mapping page while its source server stops answering (paused
// behind a proxy, or the Oracle test driver holding its calls): the fields
// of a data source are read off the user-interface thread for every source
// kind, another window takes a click meanwhile, and Cancel leaves the
// project as it was, its saved text included.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "ProjectFormsTestSupport.h"
#include "access/bson/BSONObject.h"
#include "access/connect/Connectors.h"
#include "access/couch/HttpHelpers.h"
#include "access/mongo/Mongo.h"
#include "access/mongo/MongoCollection.h"
#include "access/mongo/MongoDB.h"
#include "access/thrift/ThriftPeers.h"
#include "platform/http/HttpCli.h"
#include "platform/http/SslHttpCli.h"
#include "platform/net/TcpSocket.h"
#include "platform/oracle/TOraQuery.h"
#include "platform/oracle/TOraSession.h"
#include "platform/widgets/GridView.h"
#include "projects/core/ProjectFile.h"
#include "support/PeerEnv.h"
#include "support/TcpProxy.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

using json = nlohmann::ordered_json;
using List = std::vector<std::string>;
using rudo::test::peerPort;
using rudo::test::peerValue;

const std::string kOracle = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"ORCL"})";

json couchConnection(const char* kind, int port) {
  return {{"dbtype", kind},  {"protocol", "http"}, {"host", "127.0.0.1"},    {"port", port},
          {"user", ""},      {"password", ""},     {"proxyhost", ""},        {"proxyport", 0},
          {"proxyuser", ""}, {"proxypwd", ""},     {"proxyauthtype", "None"}};
}

// One source kind: the servers to put behind proxies, the source connection
// on the proxies' ports, the data source, and how the server stops and
// answers again (the proxies pause, or the Oracle driver holds its calls).
struct SourceKind {
  std::string kind;
  std::vector<int> upstreams;
  std::function<json(const std::vector<int>& ports)> connection;
  json dataSource;
  List fields;  // the field list of the data source, sorted
};

class ProjectMappingWait : public project_forms_test::ProjectWindowEnv {
 protected:
  QStringList errors() const { return project_forms_test::errorTexts(messages); }
  GridModel& map() const { return w->project.map(); }
  static std::string cell(const GridRow* n, int column) {
    return cellEmpty(n->value(column)) ? "<null>" : n->value(column).asString();
  }
  // The saved project's text, as the project file is read back.
  std::string savedText() {
    const std::string path = (tmp.path() / "wait.kvx").string();
    w->saveProject(path);
    const std::optional<json> read = readProjectFile(path, frm->ds);
    return read ? read->dump() : "no project file";
  }
  // Opens the source drop-down of a node as the user does: the cell's
  // editor, then its button.
  void dropDown(GridRow* n) {
    const QModelIndex index = map().indexOf(n, tlMapSource);
    w->tlMap->setCurrentIndex(index);
    w->tlMap->edit(index);
    QWidget* editor = w->tlMap->indexWidget(index);
    ASSERT_NE(editor, nullptr);
    editor->findChild<QToolButton*>("dropDown")->click();
  }
  // The Oracle server answers again: the driver lets its held calls go,
  // and the call a cancelled wait left running ends (the source's session
  // takes new requests only then), as it does once the answer has come.
  void oracleAnswersAgain() {
    driver->release();
    for (int i = 0; i < 1000 && w->src.oracle && w->src.oracle->Busy(); ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    QCoreApplication::processEvents();
  }
  List pickerItems() const {
    List items;
    for (int i = 0; i < w->lbOraFields->count(); ++i)
      items.push_back(w->lbOraFields->item(i)->text().toStdString());
    return items;
  }
};

// For every source kind: adding a mapping entry reads the source's fields
// for its generated attribute, and opening an attribute's drop-down reads
// them again; each wait is cancelled while another window takes a click.
// A cancelled read changes nothing: no entry or attribute half made, no
// field list taken for the data source's fields, the saved project's text
// as before; once the server answers the same commands complete.
TEST_F(ProjectMappingWait, FieldReadsOfEverySourceKindCanBeCancelledAndChangeNothing) {
  const std::string tag = std::to_string(::getpid());
  // MongoDB: a document in a collection of its own.
  const std::string mongoDatabase = rudo::test::uniqueName("mapwait");
  const auto mongoConnection = [mongoDatabase](const std::vector<int>& ports) {
    return json{
        {"dbtype", "MongoDB"}, {"host", "127.0.0.1"}, {"port", ports.at(0)}, {"database", mongoDatabase},
        {"authdb", ""},        {"user", ""},          {"password", ""},      {"mechanism", "SCRAM-SHA-1"}};
  };
  {
    TCatalogConnections setup;
    setup.open("MongoDB", mongoConnection({peerPort("mongo")}).dump(), false, nullptr);
    ASSERT_TRUE(setup.mongoDB);
    IBSONObject doc = TBSONObject::Create();
    doc->Put("sku", Variant(std::string("a")));
    doc->Put("qty", Variant(2));
    setup.mongoDB->getDB(mongoDatabase)->GetCollection("items")->Insert(doc);
  }
  // CouchDB: a database with one document.
  const std::string couchDatabase = rudo::test::uniqueName("mapwait");
  {
    std::unique_ptr<THttpCli> cli;
    std::unique_ptr<TSslHttpCli> cliSsl;
    ASSERT_TRUE(connectCouchDB(couchConnection("CouchDB", peerPort("couchdb")).dump(), cli, cliSsl, false));
    httpPutText(cli.get(), nullptr, "/" + couchDatabase, "", "application/json");
    httpPostText(cli.get(), nullptr, "/" + couchDatabase, json{{"kind", "item"}, {"price", 3}}.dump(),
                 "application/json");
  }
  // Couchbase: a document of this run in the bucket.
  const std::string suite = "mapwait" + tag;
  {
    TcpSocket data;
    data.connect("127.0.0.1", std::stoi(peerValue("couchbase", "dataport")), 5000);
    const std::string value = json{{"suite", suite}, {"colour", "red"}}.dump();
    data.writeAll("set " + suite + std::string(" 0 0 ").append(std::to_string(value.size())) + "\r\n" +
                  value + "\r\n");
    ASSERT_EQ(data.readLine(), "STORED");
  }
  // Cassandra and HBase: a table each.
  const std::string ks = rudo::test::uniqueName("mapwait"), table = rudo::test::uniqueName("mapwait");
  {
    std::unique_ptr<TCassandraConnection> conn = rudo::test::openCassandra("cassandra");
    rudo::test::cql(*conn, "create keyspace " + ks +
                               " with replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    rudo::test::cql(*conn, "create table " + ks + ".items (id int primary key, name text)");
    rudo::test::HBaseClient hbase(peerPort("hbase"));
    apache::hadoop::hbase::thrift::ColumnDescriptor family;
    family.name = "cf1:";
    hbase->createTable(table, {family});
  }
  // Oracle: a table of the test driver.
  {
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
    ASSERT_TRUE(session);
    TOraQuery create(session.get());
    create.setSQL("create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20))");
    create.ExecSQL();
  }
  const auto thrift = [](const char* kind) {
    return [kind](const std::vector<int>& ports) {
      return json{{"dbtype", kind}, {"host", "127.0.0.1"}, {"port", ports.at(0)}, {"user", ""},
                  {"password", ""}, {"readlevel", "ONE"},  {"infoport", 0},       {"encoding", "Default"}};
    };
  };
  const SourceKind kinds[] = {
      {"MongoDB",
       {peerPort("mongo")},
       mongoConnection,
       json{{"database", mongoDatabase}, {"collection", "items"}, {"query", ""}},
       List{"DS1._id", "DS1.qty", "DS1.sku"}},
      {"CouchDB",
       {peerPort("couchdb")},
       [](const std::vector<int>& ports) { return couchConnection("CouchDB", ports.at(0)); },
       json{{"database", couchDatabase},
            {"query", "function(doc) { emit(doc._id, doc); }"},
            {"parameters", ""}},
       List{"DS1._id", "DS1._rev", "DS1.kind", "DS1.price"}},
      {"Couchbase",
       {peerPort("couchbase"), std::stoi(peerValue("couchbase", "restport"))},
       [](const std::vector<int>& ports) {
         json d = couchConnection("Couchbase", ports.at(0));
         d["restport"] = ports.at(1);
         return d;
       },
       json{{"bucket", "default"},
            {"query", "function(doc, meta) { if (doc.suite == \"" + suite + "\") emit(meta.id, doc); }"},
            {"parameters", ""}},
       List{"DS1.colour", "DS1.id", "DS1.suite"}},
      {"Cassandra",
       {peerPort("cassandra")},
       thrift("Cassandra"),
       json{{"keyspace", ks}, {"columnfamily", "items"}, {"query", "select * from items"}},
       List{"DS1.id", "DS1.name"}},
      {"HBase",
       {peerPort("hbase")},
       thrift("HBase"),
       json{{"table", table}, {"query", ""}},
       List{"DS1.cf1", "DS1.rowkey"}},
      {"Oracle",
       {},
       [](const std::vector<int>&) { return json::parse(kOracle); },
       json{{"query", "select * from PEOPLE"}},
       List{"DS1.ID", "DS1.NAME"}},
  };
  for (const SourceKind& k : kinds) {
    SCOPED_TRACE(k.kind);
    std::vector<std::unique_ptr<rudo::test::TcpProxy>> proxies;
    std::vector<int> ports;
    for (int upstream : k.upstreams) {
      proxies.push_back(std::make_unique<rudo::test::TcpProxy>(upstream));
      ports.push_back(proxies.back()->port());
    }
    const auto pause = [&] {
      for (auto& p : proxies) p->pause();
      if (proxies.empty()) driver->hold();
    };
    const auto answerAgain = [&] {
      for (auto& p : proxies) p->unpause();
      if (proxies.empty()) oracleAnswersAgain();
      QCoreApplication::processEvents();
    };
    const QString status = QString::fromStdString("Waiting for the " + k.kind + " server...");

    frm->actNewProject->trigger();  // a window of its own for each kind
    w = project_forms_test::projectWindows(*frm).back();
    w->showChild();
    w->project.setValue("vgGeneralProjectName", "Wait");
    w->project.setValue("vgGeneralSourceDBType", k.kind);
    w->project.setValue("vgGeneralSourceConn", k.connection(ports).dump());
    // A Couchbase target gives its single attribute "id" without a server.
    w->project.setValue("vgGeneralTargetDBType", "Couchbase");
    w->project.setValue("vgGeneralTargetConn", R"({"dbtype":"Couchbase"})");
    GridRow* ds = w->project.ds().addRow();
    w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
    w->project.ds().setValue(ds, tlDSJSON, Variant(k.dataSource.dump()));
    GridRow* dt = w->project.dt().addRow();
    w->project.dt().setValue(dt, tlDTName, Variant(std::string("DT1")));
    w->project.dt().setValue(dt, tlDTTarget, Variant(std::string("default")));
    w->pc->setCurrentWidget(w->tsMap);  // the catalogs connect while the servers answer
    const std::string before = savedText();
    w->changed = false;

    // Adding a mapping entry: its attribute "id" looks for its field.
    pause();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait(status);
      w->bAddMapTarget->click();
      wait.expectSeen();
    }
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, kServerWaitCancelled))
        << errors().join("; ").toStdString();
    EXPECT_EQ(map().topRowCount(), 0) << "an entry half made stayed";
    EXPECT_FALSE(w->changed);
    EXPECT_EQ(savedText(), before);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(frm->isEnabled());

    answerAgain();
    messages.clear();
    w->bAddMapTarget->click();
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    ASSERT_EQ(map().topRowCount(), 1);
    GridRow* entry = map().topRow(0);
    ASSERT_EQ(entry->childCount(), 1);
    GridRow* id = entry->child(0);
    EXPECT_EQ(cell(id, tlMapTarget), "id");
    EXPECT_TRUE(std::find(k.fields.begin(), k.fields.end(), cell(id, tlMapSource)) != k.fields.end())
        << cell(id, tlMapSource);

    // The attribute's drop-down, its parent's field list read again.
    map().setValue(id, tlMapSource, Variant::Null());
    w->tlMap->setCurrentIndex(map().indexOf(entry, tlMapTarget));
    const std::string withEntry = savedText();
    w->changed = false;
    pause();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait(status);
      dropDown(id);
      wait.expectSeen();
    }
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, kServerWaitCancelled))
        << errors().join("; ").toStdString();
    EXPECT_FALSE(w->lbOraFields->isVisible()) << "a list not read was offered as the fields";
    EXPECT_TRUE(w->mapEditor->fieldItems.empty());
    EXPECT_FALSE(w->changed);
    EXPECT_EQ(savedText(), withEntry);

    answerAgain();
    messages.clear();
    dropDown(id);
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    EXPECT_TRUE(w->lbOraFields->isVisible());
    EXPECT_EQ(pickerItems(), k.fields);
    w->lbOraFields->hide();
    w->changed = false;
    EXPECT_TRUE(w->closeProject());
  }
  w = nullptr;  // every window it opened is closed
}

}  // namespace

namespace {

// The source's connection is opened on the way to the page (the page shown,
// or the source connection changed) while the server does not answer, and
// the user cancels: the fields the source offers are then unknown. The
// next command that reads them connects again and reads them from the
// source now configured: neither an empty list told as the fields, nor the
// fields of the connection the side held before.
TEST_F(ProjectMappingWait, AConnectionCancelledOnTheWayToThePageIsOpenedAgainByTheNextRead) {
  const std::string other = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"OTHER"})";
  for (const std::string* server : {&kOracle, &other}) {
    std::unique_ptr<TOraSession> session = openOracleSession(*server, false);
    ASSERT_TRUE(session);
    TOraQuery create(session.get());
    create.setSQL(server == &kOracle ? "create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20))"
                                     : "create table PEOPLE (CODE NUMBER NOT NULL, TITLE VARCHAR2(20))");
    create.ExecSQL();
  }
  const struct {
    const char* what;
    bool shownBefore;  // the page was shown (its catalogs opened) before
    List fields;
  } cases[] = {
      {"the page shown", false, List{"DS1.ID", "DS1.NAME"}},
      {"the source connection changed", true, List{"DS1.CODE", "DS1.TITLE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frm->actNewProject->trigger();
    w = project_forms_test::projectWindows(*frm).back();
    w->showChild();
    w->project.setValue("vgGeneralSourceDBType", "Oracle");
    w->project.setValue("vgGeneralSourceConn", kOracle);
    w->project.setValue("vgGeneralTargetDBType", "JSON File");
    w->project.setValue("vgGeneralTargetConn", (tmp.path() / "out.jsn").string());
    GridRow* ds = w->project.ds().addRow();
    w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
    w->project.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from PEOPLE"})")));
    GridRow* entry = map().addRow();
    map().setValue(entry, tlMapTarget, Variant(std::string("out.jsn")));
    map().setValue(entry, tlMapSource, Variant(std::string("DS1")));
    map().setValue(entry, tlMapType, Variant(std::string("Data Source (JSON List)")));
    GridRow* leaf = map().addRow(entry);
    map().setValue(leaf, tlMapTarget, Variant(std::string("a")));
    map().setValue(leaf, tlMapType, Variant(std::string("String")));

    if (c.shownBefore) {
      w->pc->setCurrentWidget(w->tsMap);  // opened while the server answers
      ASSERT_TRUE(w->src.oracle);
    }
    driver->hold();
    {
      rudo::test::ServerWaitCheck wait("Connecting to the Oracle server...");
      if (c.shownBefore) {
        w->project.setValue("vgGeneralSourceConn", other);
        w->vgGeneralConnEditPropertiesChange(true);  // as the row's editor posts it
      } else {
        w->pc->setCurrentWidget(w->tsMap);
      }
      wait.expectSeen();
    }
    oracleAnswersAgain();
    messages.clear();
    dropDown(leaf);
    EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
    EXPECT_TRUE(w->lbOraFields->isVisible());
    EXPECT_EQ(pickerItems(), c.fields);
    w->lbOraFields->hide();
    w->changed = false;
    EXPECT_TRUE(w->closeProject());
  }
  w = nullptr;
}

}  // namespace

namespace {

// A value posted through a mapping cell's editor sets off reads of the
// source's fields: a target that generates the entry's attributes again,
// a type that turns a nested data source into a plain attribute. When the
// read is cancelled, the value and what it set off are taken back together:
// the saved project's text is as before (no entry without its attributes,
// no plain attribute that kept or lost nested children).
TEST_F(ProjectMappingWait, ACellValueWhoseReadIsCancelledIsTakenBackWithWhatItSetOff) {
  {
    std::unique_ptr<TOraSession> session = openOracleSession(kOracle, false);
    ASSERT_TRUE(session);
    TOraQuery create(session.get());
    create.setSQL("create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20))");
    create.ExecSQL();
  }
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "Couchbase");
  w->project.setValue("vgGeneralTargetConn", R"({"dbtype":"Couchbase"})");
  GridRow* ds = w->project.ds().addRow();
  w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
  w->project.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from PEOPLE"})")));
  for (const char* name : {"DT1", "DT2"}) {
    GridRow* dt = w->project.dt().addRow();
    w->project.dt().setValue(dt, tlDTName, Variant(std::string(name)));
    w->project.dt().setValue(dt, tlDTTarget, Variant(std::string("default")));
  }
  const auto add = [this](GridRow* parent, const char* target, const char* source, const char* type) {
    GridRow* n = map().addRow(parent);
    map().setValue(n, tlMapTarget, Variant(std::string(target)));
    map().setValue(n, tlMapSource, Variant(std::string(source)));
    map().setValue(n, tlMapType, Variant(std::string(type)));
    return n;
  };
  GridRow* entry = add(nullptr, "DT1", "DS1", "Data Source (JSON List)");
  add(entry, "id", "DS1.ID", "String");
  GridRow* nested = add(entry, "people", "DS1", "Data Source (JSON List)");
  add(nested, "NAME", "DS1.NAME", "String");
  w->pc->setCurrentWidget(w->tsMap);
  const std::string before = savedText();
  w->changed = false;

  const struct {
    const char* what;
    std::function<void()> post;
  } cases[] = {
      {"the entry's target",
       [&] {
         const QModelIndex index = map().indexOf(entry, tlMapTarget);
         w->tlMap->setCurrentIndex(index);
         w->tlMap->edit(index);
         auto* box = qobject_cast<QComboBox*>(w->tlMap->indexWidget(index));
         ASSERT_NE(box, nullptr);
         box->setEditText("DT2");
         QTest::keyClick(box->lineEdit(), Qt::Key_Return);
       }},
      {"the nested data source's type",
       [&] {
         const QModelIndex index = map().indexOf(nested, tlMapType);
         w->tlMap->setCurrentIndex(index);
         w->tlMap->edit(index);
         auto* box = qobject_cast<QComboBox*>(w->tlMap->indexWidget(index));
         ASSERT_NE(box, nullptr);
         box->setCurrentText("String");
         emit box->activated(box->currentIndex());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver->hold();
    messages.clear();
    {
      rudo::test::ServerWaitCheck wait("Waiting for the Oracle server...");
      c.post();
      QCoreApplication::processEvents();  // the editor posts its value
      wait.expectSeen();
    }
    oracleAnswersAgain();
    EXPECT_TRUE(rudo::test::anyMessageHolds(messages, kServerWaitCancelled))
        << errors().join("; ").toStdString();
    EXPECT_FALSE(w->changed);
    EXPECT_EQ(savedText(), before);
    ASSERT_EQ(map().topRowCount(), 1);
    entry = map().topRow(0);
    ASSERT_EQ(entry->childCount(), 2);
    nested = entry->child(1);
  }
}

}  // namespace

namespace {

// The field list of a node's parent is kept while the focus stays among its
// children; a source connection changed meanwhile (to another server) is
// read again: the drop-down offers the fields of the source now configured.
TEST_F(ProjectMappingWait, AChangedSourceConnectionIsReadAgainForTheFieldList) {
  const std::string other = R"({"dbtype":"Oracle","user":"scott","password":"tiger","database":"OTHER"})";
  for (const std::string* server : {&kOracle, &other}) {
    std::unique_ptr<TOraSession> session = openOracleSession(*server, false);
    ASSERT_TRUE(session);
    TOraQuery create(session.get());
    create.setSQL(server == &kOracle ? "create table PEOPLE (ID NUMBER NOT NULL, NAME VARCHAR2(20))"
                                     : "create table PEOPLE (CODE NUMBER NOT NULL, TITLE VARCHAR2(20))");
    create.ExecSQL();
  }
  w->showChild();
  w->project.setValue("vgGeneralSourceDBType", "Oracle");
  w->project.setValue("vgGeneralSourceConn", kOracle);
  w->project.setValue("vgGeneralTargetDBType", "JSON File");
  w->project.setValue("vgGeneralTargetConn", (tmp.path() / "out.jsn").string());
  GridRow* ds = w->project.ds().addRow();
  w->project.ds().setValue(ds, tlDSName, Variant(std::string("DS1")));
  w->project.ds().setValue(ds, tlDSJSON, Variant(std::string(R"({"query":"select * from PEOPLE"})")));
  GridRow* entry = map().addRow();
  map().setValue(entry, tlMapTarget, Variant(std::string("out.jsn")));
  map().setValue(entry, tlMapSource, Variant(std::string("DS1")));
  map().setValue(entry, tlMapType, Variant(std::string("Data Source (JSON List)")));
  GridRow* leaf = map().addRow(entry);
  map().setValue(leaf, tlMapTarget, Variant(std::string("a")));
  map().setValue(leaf, tlMapType, Variant(std::string("String")));
  w->pc->setCurrentWidget(w->tsMap);
  dropDown(leaf);
  EXPECT_EQ(pickerItems(), (List{"DS1.ID", "DS1.NAME"}));
  w->lbOraFields->hide();

  w->project.setValue("vgGeneralSourceConn", other);
  w->vgGeneralConnEditPropertiesChange(true);  // as the row's editor posts it
  messages.clear();
  dropDown(leaf);
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  EXPECT_EQ(pickerItems(), (List{"DS1.CODE", "DS1.TITLE"}));
  w->lbOraFields->hide();
}

}  // namespace
