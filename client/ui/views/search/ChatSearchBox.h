#pragma once
// The in-chat search's query box: Enter steps to the newer hit, Shift+Enter to the older one; a
// key is taken only when the step moved. Enter with Control, Meta or Alt never steps.

#include "client/ui/overlays/Elements.h"

#include <functional>

namespace Quelvan::Controls::Search {

class ChatSearchBox : public Overlays::TextBox {
    Q_OBJECT
public:
    using Step = std::function<bool(bool towardNewer)>;
    ChatSearchBox(Overlays::ZoomMetrics &zoom, Step step, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Step m_step;
};

} // namespace Quelvan::Controls::Search
