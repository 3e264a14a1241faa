#pragma once

// One block of 32-bit audio through a VST3 plug-in's audio processor, one bus in
// and one out, as a host sends it. Only the VST3 SDK's interfaces are used, so
// that test hosts which link nothing of PELK can share it.

#include <pluginterfaces/vst/ivstaudioprocessor.h>

inline Steinberg::tresult processVst3Block (Steinberg::Vst::IAudioProcessor& processor, float** in, float** out,
                                            int channels, int numSamples,
                                            Steinberg::Vst::IParameterChanges* changes = nullptr)
{
    using namespace Steinberg;

    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = outBus.numChannels = (int32) channels;
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return processor.process (data);
}
