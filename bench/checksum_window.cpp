// One checksum through the window's path: the checksum screen's state hashing on its worker,
// progress and result coming back to this thread's event loop, exactly as the screen runs it.
// For comparing with `zelk checksum` on the same file.
//
//   zelk_bench_checksum FILE MD5|SHA-1|SHA-256
#include <QCoreApplication>
#include <QObject>
#include <cstdio>

#include "pages/checksum_generator_view_state.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3 || !zelk::ChecksumGeneratorViewState::algorithms().contains(args[2])) {
    std::fprintf(stderr, "usage: zelk_bench_checksum FILE MD5|SHA-1|SHA-256\n");
    return 2;
  }
  zelk::ChecksumGeneratorViewState state;
  state.setSelectedAlgorithm(args[2]);
  state._setSelectedFile(args[1]);
  QObject::connect(&state, &zelk::ChecksumGeneratorViewState::changed, &app, [&] {
    if (!state.busy()) QCoreApplication::quit();
  });
  state._generateChecksum();
  if (state.busy()) QCoreApplication::exec();
  std::printf("%s\n", qPrintable(state.shownResult()));
  return state.resultKey().isEmpty() && !state.resultText().startsWith("Fehler") ? 0 : 1;
}
