/*
 * Starts the application; a requested report waits for the event loop, so a start that only
 * forwards prints none.
 */
#include "app/ResourceReport.h"
#include "app/VelkinApp.h"

#include <QTimer>

int main(int argc, char **argv)
{
    VelkinApp app(argc, argv);
    if (ResourceReport::requested())
        QTimer::singleShot(0, &app, &ResourceReport::print);
    return app.run();
}
