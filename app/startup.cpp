/*
 * Wraps Qt's event delivery so that an exception thrown by a handler goes to exceptHook() instead
 * of unwinding through the event loop.
 */
#include "app/startup.h"

#include "app/except_logger.h"

void registerNerolithResources()
{
    Q_INIT_RESOURCE(resources);
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        except_logger::exceptHook(std::current_exception());
    }
    return false;
}
