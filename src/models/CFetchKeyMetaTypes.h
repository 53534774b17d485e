// The fetch keys of the list models that travel in QVariants, registered
// with their comparators in one place. The QML set-up calls it before the
// first model is made, and so do the tests: without the comparators two
// variants of equal keys compare by bytes, and a model refuses the results
// for its own key.
#pragma once

void registerFetchKeyMetaTypes();
