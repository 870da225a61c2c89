/*
 * Counts living hiders, so that nested ones keep the dialog hidden until the last ends; the plain
 * counter needs a single thread.
 */
#include "WaitDialogHider.h"

#include "WaitDialog.h"

namespace {
int activeHiders = 0;
}

WaitDialogHider::WaitDialogHider()
{
	++activeHiders;
	if(WaitDialog *dlg = WaitDialog::shared())
	{
		dlg->stopPending();
		dlg->hide();
	}
}

WaitDialogHider::~WaitDialogHider()
{
	if(--activeHiders > 0)
		return;
	if(WaitDialog *dlg = WaitDialog::shared())
		dlg->show();
}

int WaitDialogHider::active()
{
	return activeHiders;
}
