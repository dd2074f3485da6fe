// Compiled once for the whole layer: the headers nearly every view includes,
// which otherwise take a good part of each file's build.
#pragma once

#include "model/AppModel.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRectF>
#include <QScrollBar>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <optional>
