#pragma once

class QComboBox;

// Makes an editable drop-down list whose only pick (activated) is a choice
// from its list: typed text stays as typed, is never completed to a longer
// entry nor added to the list, and Enter is no pick.
void makePickOnlyList(QComboBox* list);
