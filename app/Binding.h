#pragma once
// Binders between form-model components and Qt widgets, one per component kind. The
// user's change sets the control (and, for kinds that do not fire when set in code,
// calls its handler as a user's change does); the control's change refreshes the widget.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "model/Bitmap24.h"
#include "model/form/Form.h"

class QAbstractButton;
class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPainter;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace orbelune::qt {

// A QImage over the bitmap's own rows (BGR, rows padded to 4 bytes): no copy. It stays
// valid while the bitmap keeps its size.
QImage WrapBitmap(const Bitmap24& bitmap);
// A copy into a 24-bit bitmap (from the clipboard).
Bitmap24 BitmapFromImage(const QImage& image);

// The view's text marks in black, each with its top left at its place in picture pixels,
// scaled with the picture by `scale` widget pixels per picture pixel.
void PaintTextMarks(QPainter& p, const form::ImageView& view, double scale);

// Shows an image view's picture and its text marks.
class ImageWidget : public QWidget {
public:
    ImageWidget(form::ImageView& view, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    form::ImageView& View() { return view_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    form::ImageView& view_;
};

// A radio group built from the control's items.
class RadioGroupWidget : public QWidget {
public:
    RadioGroupWidget(form::RadioGroup& group, QWidget* parent = nullptr);
    void Refresh();

private:
    void rebuild();
    form::RadioGroup& group_;
    std::vector<QPointer<QAbstractButton>> buttons_;
    std::vector<std::string> builtItems_;
};

// A tab widget whose tabs take the background colours of a TabControl's TabColours.
QTabWidget* MakePageTabs(QWidget* parent = nullptr);

// Caption (window title of panels), hint, enabled, visible.
void BindCommon(QWidget* widget, form::Component& c, bool captionIsTitle = false);
void Bind(QCheckBox* box, form::CheckBox& c);
void Bind(QAction* action, form::MenuItem& c);
void Bind(QSlider* slider, form::TrackBar& c);
void Bind(QSpinBox* spin, form::SpinEdit& c);
void Bind(QDoubleSpinBox* spin, form::SpinEdit& c);
void Bind(QComboBox* box, form::ItemsControl& c);
void Bind(QLineEdit* edit, form::Edit& c);
void Bind(QPlainTextEdit* memo, form::Memo& c);
void Bind(QListWidget* list, form::CheckListBox& c);
void Bind(QLabel* label, form::Control& c);
void Bind(QAbstractButton* button, form::Control& c);
void Bind(QTabWidget* tabs, form::TabControl& c);
void Bind(QScrollArea* area, form::ScrollBox& c);
void Bind(QTimer* timer, form::Timer& c);
// A translucent notice: caption, visibility and placement (Left, Top, Width, Height).
void BindInfoPanel(QLabel* label, form::Control& c);

// Makes the widget that shows a component of its kind and binds it: the way pages and
// panels put a control on screen (nullptr for a kind without a widget of its own).
QWidget* MakeWidget(form::Component& c, QWidget* parent = nullptr);
// Widgets for the controls, added to the layout in their order.
void AddWidgets(QBoxLayout* layout, QWidget* parent, std::initializer_list<form::Component*> controls);

}  // namespace orbelune::qt
