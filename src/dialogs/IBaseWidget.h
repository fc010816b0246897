#pragma once
// What every window of the program does on a language change: apply its translated texts again.
// Threads: GUI thread only.

#include <QtPlugin>

class IBaseWidget {
public:
    virtual void retranslate() = 0;

protected:
    // Never deleted through the interface: the widget that implements it owns itself.
    ~IBaseWidget() = default;
};

Q_DECLARE_INTERFACE(IBaseWidget, "IBaseWidget")
