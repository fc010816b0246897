#pragma once
// Threads: GUI thread only.

class QLineEdit;

// A clear button at the end of a text field, shown while the field holds text. It does what the
// field's own clear button does (clears the text and reports it as edited to nothing), with the
// program's own icon: the built-in one is looked up in the desktop's icon themes first, a search
// that alone took a sixth of the window's start-up.
void addClearButton(QLineEdit* edit);
