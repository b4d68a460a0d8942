#pragma once
// Pieces of the start-up sequence that tests share with the program.

#include <QApplication>

// Registers the built-in resource set (images, icon, default layout).
void registerNerolithResources();

// The application object. A failure that escapes an event handler or a slot while the
// event loop runs is handed to the error log, and the loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
