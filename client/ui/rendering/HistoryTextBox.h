#pragma once
// The message history of the open chat: a scroll area whose content is one column of row widgets,
// one per message (or more for a text bubble with its toolbar), rebuilt by MessageHistoryDocument.

#include <QScrollArea>

namespace Quelvan::Controls::Rendering {

class HistoryTextBox : public QScrollArea {
    Q_OBJECT
public:
    explicit HistoryTextBox(QWidget *parent = nullptr);
    ~HistoryTextBox() override;
};

} // namespace Quelvan::Controls::Rendering
