#pragma once
// Builds the message history into a HistoryTextBox: one row widget per message, classified by what
// the message shows.

#include "client/ui/viewmodels/MainViewModel.h"

#include <QList>
#include <QWidget>

namespace Quelvan::Controls::Rendering {

class HistoryTextBox;

class MessageHistoryDocument {
public:
    static constexpr double BodyWidthRatio = 0.7;

    static HistoryTextBox *Create(QWidget *parent = nullptr);
    static void PinToEnd(QWidget *box);
    static void Reset(QWidget *box);
    static void Add(QWidget *box, const QList<ViewModels::MainViewModel::MessageRow> &rows);
    static double BodyPixelWidth(QWidget *box);
};

} // namespace Quelvan::Controls::Rendering
