#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("RudoriverAdivevaz");
  QApplication::setOrganizationName("FennadroSoftware");
  QMainWindow window;
  window.setWindowTitle("RudoriverAdivevaz");
  window.resize(1024, 768);
  window.show();
  return app.exec();
}
