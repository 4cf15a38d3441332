#include "workspaces/mongodb/MongoAdminPages.h"

#include <QAction>
#include <QComboBox>
#include <QVBoxLayout>

#include "workspaces/mongodb/TMongoCollectionDesigner.h"
#include "workspaces/mongodb/TMongoCopyPage.h"
#include "workspaces/mongodb/TMongoDatabaseCommands.h"
#include "workspaces/mongodb/TMongoGridFSPage.h"
#include "workspaces/mongodb/TMongoIndexPage.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"
#include "workspaces/mongodb/TfrmMongoDBView.h"

namespace mongo_admin_detail {

std::string selectedDatabase(const TfrmMongoDBView& window) {
  return window.cbMongoDB->currentIndex() < 0 ? std::string() : window.cbMongoDB->currentText().toStdString();
}

std::string selectedCollection(const TfrmMongoDBView& window) {
  return window.cbMongoCollection->currentIndex() < 0 ? std::string()
                                                      : window.cbMongoCollection->currentText().toStdString();
}

QAction* windowAction(const TfrmMongoDBView& window, const char* caption) {
  for (QAction* a : window.actionCommands)
    if (a->text() == caption) return a;
  return nullptr;
}

void fillToolPage(QWidget* page, QWidget* content) {
  auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
  // The page holds its bar and a stretch; the content takes the stretch's place.
  if (layout->count() > 1) delete layout->takeAt(layout->count() - 1);
  layout->addWidget(content, 1);
}

}  // namespace mongo_admin_detail

void installMongoAdminPages(TfrmMongoDBView& window) {
  new TMongoDatabaseCommands(window);
  new TMongoCollectionDesigner(window);
  new TMongoIndexPage(window);
  new TMongoGridFSPage(window);
  new TMongoJsonCommands(window);
  new TMongoCopyPage(window);
}
