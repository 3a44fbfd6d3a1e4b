#pragma once
// The frame checklist (Selected_FramesChecklist): one entry per frame with its check box,
// multi-selection, double click and the channel-tag keys R, G, B, L and X, each passed to
// the checklist's handlers. The entries are read from the control as they are drawn, so a
// list of 50001 frames costs nothing until it is scrolled.
#include <QListView>

#include "model/Workspace.h"

namespace orbelune::qt {

class FrameChecklist : public QListView {
    Q_OBJECT

public:
    FrameChecklist(Workspace& ws, form::CheckListBox& list, QWidget* parent = nullptr);
    form::CheckListBox& List() { return list_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    class Model;
    void refresh();
    void syncSelection();
    void userMovedTo(int row);

    Workspace& ws_;
    form::CheckListBox& list_;
    Model* model_;
    bool refreshing_ = false;
};

}  // namespace orbelune::qt
