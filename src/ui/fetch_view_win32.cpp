#include "ui/fetch_view.h"

// The Windows dialog offers no download yet: the launcher goes on as without
// a runtime to fetch.
FetchAnswer askToFetch(const std::wstring&, const std::wstring&) { return FetchAnswer::NoDialog; }
FetchProgressView::~FetchProgressView() {}
void FetchProgressView::begin() {}
bool FetchProgressView::update(const std::wstring&, int) { return true; }
void FetchProgressView::stage(const std::wstring&) {}
void FetchProgressView::end() {}
