#include "widgets/QtListWidget2.h"

#include <QApplication>
#include <QPointingDevice>
#include <QScrollBar>
#include <QWheelEvent>

void QtListWidget2::wheelEvent(QWheelEvent* e) {
    QWheelEvent sideways(e->position(), e->globalPosition(), e->pixelDelta().transposed(),
                         e->angleDelta().transposed(), e->buttons(), e->modifiers(), e->phase(),
                         e->inverted(), e->source(), QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(horizontalScrollBar(), &sideways);
    e->setAccepted(sideways.isAccepted());
}
