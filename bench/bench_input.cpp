// How long the input model's work takes where a player could notice it:
// reading controls.ini at start, building the HUD's prompt atlas when the
// screen size changes, and painting one hint-bar glyph.
#include <benchmark/benchmark.h>

#include "input/controls_ini.h"
#include "input/defaults.h"
#include "input/prompt_glyphs.h"
#include "input/rebind.h"

namespace {

namespace in = q9native::input;

// Makes the parser's input by editing the defaults and writing them with to_ini, so the text holds
// changed bindings rather than only default ones.
std::string edited_file() {
    in::Controls c = in::default_controls();
    in::rebind(c, 0, in::Device::keyboard, in::Ds2::cross, in::key_input(20), in::KeyCtx::driving, in::Resolve::swap,
               false);
    // Copied after the keyboard swap, so players[1] gets that edit too; the gamepad rebind below
    // comes later and touches players[0].
    c.players[1].keys = c.players[0].keys;
    in::rebind(c, 0, in::Device::gamepad, in::Ds2::l3, in::pad_input(in::PadInput::touchpad), in::KeyCtx::both,
               in::Resolve::swap, false);
    c.port.chords[1] = {in::PadInput::guide, in::PadInput::start};
    return in::to_ini(c);
}

void BM_ControlsFromIni(benchmark::State& state) {
    // Built once before the loop, so rebinding and writing stay out of the measured time.
    const std::string text = edited_file();
    for (auto _ : state) {
        // A new vector each pass keeps warnings from piling up across iterations.
        std::vector<std::string> warnings;
        benchmark::DoNotOptimize(in::controls_from_ini(text, &warnings));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ControlsFromIni);

void BM_PromptAtlasBuild(benchmark::State& state) {
    for (auto _ : state) {
        // A new atlas each pass, so no build can reuse an earlier one's storage.
        q9replay::PromptAtlas atlas;
        atlas.build(q9replay::PromptDevice::xbox, {}, int(state.range(0)));
        benchmark::DoNotOptimize(atlas.pixels.data());
    }
}
BENCHMARK(BM_PromptAtlasBuild)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_PaintHintGlyph(benchmark::State& state) {
    for (auto _ : state) {
        // The canvas, 210 by 42, is made inside the loop, so its construction counts in the
        // figure.
        q9replay::glyph::Canvas canvas(5 * 42, 42);
        benchmark::DoNotOptimize(q9replay::paint_prompt_glyph(canvas, 0, 0, 42, q9replay::PromptDevice::ps5,
                                                              q9replay::PadButton::start, {}));
    }
}
BENCHMARK(BM_PaintHintGlyph)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
