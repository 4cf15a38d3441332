#pragma once

// Helpers that keep a window readable and usable at small sizes: lists whose
// columns fit their captions, rows of tool buttons that wrap.

class QBoxLayout;
class QLayout;
class QTreeView;
class QTreeWidget;
class QWidget;

namespace forms_detail {

// A list of names with a check-box column at its right ("Copy?"): the name
// column takes the free width, the check-box column is as wide as its caption
// and its boxes, so the caption stands over them.
void fitCheckColumn(QTreeWidget* list);

// Lets a row of buttons wrap: the items of `bar`'s layout move, in order,
// into a layout that starts a new line where the window is too narrow; a
// nested layout moves as one piece (a caption stays over its box), spacing
// items are dropped. Call it once the row is complete and no code holds its
// old layout any more.
void wrapButtonRow(QWidget* bar);
// The same for a row layout nested in a box layout: a new widget takes the
// row's place; returns it (nullptr when the row sits in no box layout).
QWidget* wrapButtonRow(QLayout* row);
// Wraps the row layout that holds `member` (nullptr when none does).
QWidget* wrapRowOf(QWidget* member);

// The body of a window (its header and pages) inside a scroll area that
// `layout` takes, stretched: the body scrolls where the window is smaller
// than it needs (a small screen, a large scale factor), while what the
// layout takes after it (a status line) stays in view. The scroll area is
// named "sbBody", the body "panelBody"; its own vertical layout, without
// margins, takes the parts.
QWidget* scrollingBody(QWidget* window, QBoxLayout* layout);

// Widens the columns of a list whose captions would be cut.
void fitHeaderCaptions(QTreeView* list);

// Sizes the columns of a list or tree but its last (which takes the rest) to
// their texts and captions, none narrower than `minimumWidth`: run after the
// list is filled, so that its short texts stand whole where there is room.
void fitColumnsToContents(QTreeView* list, int minimumWidth = 0);

}  // namespace forms_detail
