// Larkline: live pitch display for singers.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Larkline");
  QApplication::setApplicationVersion("1.0.0");

  QMainWindow window;
  window.setWindowTitle("Larkline");
  window.resize(1100, 720);
  window.show();
  return QApplication::exec();
}
