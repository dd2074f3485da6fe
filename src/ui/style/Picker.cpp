#include "ui/style/Picker.h"

#include <QWheelEvent>

void Picker::wheelEvent(QWheelEvent *event)
{
    // Ignored, the event goes on to the parent, as over any other label.
    event->ignore();
}
