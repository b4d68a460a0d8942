#include "mainwindow/startup.h"

#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "formats/except_logger.h"

void registerNerolithResources()
{
    Q_INIT_RESOURCE(resources);
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
#ifdef __GLIBC__
    // Received chunks of up to several megabytes of text are made on the receive worker
    // and freed on this thread. glibc raises its threshold for giving such blocks their
    // own mapping after the first is freed, and the later ones then stay in the worker's
    // heap when freed; with a fixed threshold each goes back to the system at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        except_logger::exceptHook(std::current_exception());
    }
    return false;
}
