/*
 * Shows a check list control as a Qt list view that keeps no copy of the entries. Model reads
 * texts and ticks from the control when Qt asks for them, and refresh, run at each change of the
 * control, brings the row count and the current row into line. User input goes the other way: the
 * control's state is written first and its handler runs afterwards under RunGuarded, so the
 * handler sees the new state.
 */
#include "app/FrameChecklist.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "app/HandlerGuard.h"
#include "sources/FrameBrowser.h"

namespace orbelune::qt {

// The entries as the control holds them; a toggled check box goes to the owner.
class FrameChecklist::Model : public QAbstractListModel {
public:
    Model(FrameChecklist& owner, form::CheckListBox& list) : QAbstractListModel(&owner), owner_(owner), list_(list) {
        rows_ = static_cast<int>(list.Count());
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        const int r = index.row();
        // Both counts are tested because the control may have lost entries before follow() has
        // told the view. With rows_ at 10 and 4 entries left, row 6 gives an empty value.
        if (r < 0 || r >= rows_ || r >= static_cast<int>(list_.Count())) return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(list_.Items()[static_cast<size_t>(r)]);
        if (role == Qt::CheckStateRole) {
            const bool on = r < static_cast<int>(list_.Count()) && list_.Checked(static_cast<size_t>(r));
            return on ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }

    // Reached from a click on a check box and from the Space key in keyPressEvent. The item index
    // is set before the tick, so OnClickCheck finds the toggled entry as the current one. An error
    // from the handler ends in RunGuarded and does not change the result.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || index.row() < 0 || index.row() >= rows_) return false;
        const int row = index.row();
        const bool on = value.toInt() == Qt::Checked;
        FrameChecklist& o = owner_;
        RunGuarded(o.ws_, [&o, row, on] {
            o.list_.SetItemIndex(row);
            o.list_.SetChecked(static_cast<size_t>(row), on);
            o.list_.OnClickCheck();
        });
        return true;
    }

    // The control's entries changed: a new count resets the view, else every entry is redrawn.
    void follow() {
        const int n = static_cast<int>(list_.Count());
        if (n != rows_) {
            beginResetModel();
            rows_ = n;
            endResetModel();
        } else if (n > 0) {
            // With no entries there is no last index to name, hence the test on n. With 5 entries,
            // rows 0 to 4 are announced.
            emit dataChanged(index(0), index(n - 1), {Qt::DisplayRole, Qt::CheckStateRole});
        }
    }

private:
    FrameChecklist& owner_;
    form::CheckListBox& list_;
    // The row count last announced to the view. It may lag behind list_.Count() until follow()
    // runs, because Qt must be told of a new count through a model reset.
    int rows_ = 0;
};

FrameChecklist::FrameChecklist(Workspace& ws, form::CheckListBox& list, QWidget* parent)
    : QListView(parent), ws_(ws), list_(list), model_(new Model(*this, list)) {
    setObjectName(QString::fromStdString(list.Name));
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // setModel installs a new selection model, so this connection must come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { syncSelection(); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { userMovedTo(index.row()); });
    QPointer<FrameChecklist> self(this);
    list.Changed.connect([self] {
        if (self) self->refresh();
    });
    refresh();
}

// After a model reset the view has no current index, so its row is -1 and the control's item index
// is selected again. When the rows already agree the selection is not touched, which leaves a
// multiple selection intact.
void FrameChecklist::refresh() {
    refreshing_ = true;
    setEnabled(list_.Enabled());
    model_->follow();
    const int i = list_.ItemIndex();
    if (i >= 0 && i < model_->rowCount() && currentIndex().row() != i) {
        const QModelIndex index = model_->index(i);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    refreshing_ = false;
}

// The control gets one flag per entry: rows 1 and 3 selected out of 5 give false, true, false,
// true, false. Rows past the control's count are dropped, since the view may not have followed a
// shortened list yet.
void FrameChecklist::syncSelection() {
    const size_t n = list_.Count();
    std::vector<bool> selected(n, false);
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        const auto row = static_cast<size_t>(index.row());
        if (index.row() >= 0 && row < n) selected[row] = true;
    }
    list_.SetSelectedList(std::move(selected));
}

// A row of -1 means the view has no current entry, so there is nothing to report.
void FrameChecklist::userMovedTo(int row) {
    if (refreshing_ || row < 0) return;
    list_.SetItemIndex(row);
    syncSelection();
    RunGuarded(ws_, [this] { list_.OnClick(); });
}

void FrameChecklist::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Shift is not tested, so R and Shift+R are treated alike, while combinations with Ctrl, Alt
    // or Meta go on to the list view.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (key == Qt::Key_R || key == Qt::Key_G || key == Qt::Key_B || key == Qt::Key_L || key == Qt::Key_X)) {
        if (currentIndex().isValid()) list_.SetItemIndex(currentIndex().row());
        RunGuarded(ws_, [this, key] { Selected_FramesChecklistKeyDown(ws_, key); });
        // Returning before the base class runs keeps the letter out of the list view's search by
        // typing.
        e->accept();
        return;
    }
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Select)) {
        // Space toggles the current entry's check box, as a click on it does.
        const QModelIndex index = currentIndex();
        if (index.isValid()) {
            const bool on = model_->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
            model_->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        e->accept();
        return;
    }
    // The base class moves the current entry for the navigation keys. Comparing rows reports real
    // moves only, so Up on the first row runs no click handler.
    const int before = currentIndex().row();
    QListView::keyPressEvent(e);
    if (currentIndex().row() != before) userMovedTo(currentIndex().row());
}

void FrameChecklist::mouseDoubleClickEvent(QMouseEvent* e) {
    QListView::mouseDoubleClickEvent(e);
    // A double click beside the entries leaves the item index alone, but OnDblClick still runs.
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid()) list_.SetItemIndex(index.row());
    syncSelection();
    RunGuarded(ws_, [this] { list_.OnDblClick(); });
}

}  // namespace orbelune::qt
