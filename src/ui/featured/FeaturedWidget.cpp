#include "ui/featured/FeaturedWidget.h"

FeaturedWidget::FeaturedWidget(QWidget* parent) : QWidget(parent) {}
