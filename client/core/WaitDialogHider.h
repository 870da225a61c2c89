#pragma once

// While an instance lives the shared wait dialog is kept out of sight: its pending
// show is stopped and it is hidden. When the last hider ends, the shared dialog,
// if it still exists, is shown.
class WaitDialogHider
{
public:
	WaitDialogHider();
	~WaitDialogHider();
	WaitDialogHider(const WaitDialogHider &) = delete;
	WaitDialogHider &operator=(const WaitDialogHider &) = delete;

	// Number of hiders alive.
	static int active();
};
