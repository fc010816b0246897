#pragma once
// The resources compiled into the UI library (the theme style sheets and the pictures; the
// translations come in through their own object library). GUI thread only; owns nothing.

class UiResources {
public:
    // Registers them with Qt. A static library's resources are dropped by the linker unless some
    // code names them, so the program and the tests call this once before they use them.
    static void init();
};
