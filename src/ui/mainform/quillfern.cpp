// quillfern: the desktop program.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "ui/mainform/form.h"
#include "ui/mainform/program.h"
#include "ui/termination.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The installed desktop entry and icon carry the application's id: the desktop matches the
  // windows to the entry by it, and the icon comes from the icon theme, where installing put it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vantorel.quillfern"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.vantorel.quillfern")));
  qf::TProgramArgs args;
  QString error;
  if (!qf::ParseCommandLine(QApplication::arguments().mid(1), args, error)) {
    std::fprintf(stderr,
                 "quillfern: %s\nusage: quillfern [DEBUG] [--image FILE]... [--all-commands]\n",
                 qPrintable(error));
    return 2;
  }
  qf::TProgram program(args);
  // The debug window is a window of its own; closing the main window still ends the program.
  QObject::connect(program.MainForm(), &qf::TMainForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  qf::EndOnTerminationSignals();
  program.MainForm()->show();
  return QApplication::exec();
}
