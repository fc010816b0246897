#pragma once
// The downloads page's place in the main window's page stack: an empty page until the downloads
// list is built. GUI thread only.

#include <QWidget>

class DownloadMgrWidget : public QWidget {
    Q_OBJECT
public:
    explicit DownloadMgrWidget(QWidget* parent);

    // Fills the page on its first call only.
    void initIfNeed();
};
