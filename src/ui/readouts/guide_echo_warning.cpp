/*
 * A watcher sets the hint's text in the current language and shows it only while the guide plays
 * without echo cancellation.
 */
#include "ui/readouts/guide_echo_warning.h"

#include "control/text/utf8_qstring.h"
#include "core/text/ui_text.h"
#include "ui/kit/style_class.h"

namespace larkline {

GuideEchoWarning::GuideEchoWarning(const AppState& state, const GuidePlayer& player, QWidget* parent)
    : WrappingLabel(parent) {
  setStyleClass(this, "hint");
  // A plain watcher, since an OnScreenWatch stops once its widget is hidden and could not show it
  // again.
  binding_ = watch([this, &state, &player] {
    const bool leaking = player.playing().get() && !state.echoCancel().get();
    setText(qs(lookupText(state.lang().get(), "guide.echo_warning")));
    setAccessibleName(text());
    setVisible(leaking);
  });
}

}  // namespace larkline
