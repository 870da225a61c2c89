#pragma once

#include <functional>
#include <optional>
#include <type_traits>

// Runs a step on the GUI thread for another thread and waits for its end. From the GUI
// thread itself the step runs directly. The wait cannot miss a step that ends before the
// waiting begins, and it gives up when the application quits before the step started.
namespace GuiThread {

bool isCurrent();
// True when the step ran; false when there is no application or it quit first.
bool run(const std::function<void()> &step);

// The application is ending: from now on no step is handed over, and a waiting one that has
// not started gives up. (Quitting the event loop does the same.)
void endHandOvers();

template<class F, class R = std::invoke_result_t<F>>
std::optional<R> call(F &&step)
{
	std::optional<R> result;
	run([&result, &step] { result.emplace(step()); });
	return result;
}

} // namespace GuiThread
