#pragma once
// How a feature of the window writes a line of its own into the output pane: it begins
// with a line feed and the timestamp prefix when timestamps are on, is shown in blue, and
// a capture of the text shown takes it too. MainWindow::appendLine makes them.

#include <functional>

#include <QString>

using PaneLine = std::function<void(const QString &text)>;
