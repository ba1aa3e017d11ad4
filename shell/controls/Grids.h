#pragma once
// The shell's tables show what they hold readable in every interface language: each column at
// least as wide as its heading needs (a longer translation of a heading no longer cuts it; where
// the headings do not fit together the table scrolls sideways), the rest of the width shared out
// among the columns that stretch as they shared it before; each cell on one line, ending in "…"
// where it is longer than its column (a cell that wrapped showed only its first line in its row),
// and whole in its tip.

class QTableView;

namespace Corvanti::Controls {

// Takes over the widths of the table's stretching columns (the fixed ones keep theirs) and follows
// the table's size and its headings from then on.
void FitColumnsToHeadings(QTableView *view);

} // namespace Corvanti::Controls
