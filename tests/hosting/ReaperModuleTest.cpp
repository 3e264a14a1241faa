// The built VST3 module as REAPER meets it: loaded with dlopen, its factory
// asked for the component and the edit controller, the two connected, and the
// controller asked for the embedded mixer panel. Only the VST3 SDK's interface
// headers are used; REAPER's side (tests/support/ReaperHostSide.h) is written
// out from its published facts, independently of the plug-in's declarations.

#include <gtest/gtest.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include "../support/ReaperHostSide.h"
#include "../support/Vst3Block.h"

#include <dlfcn.h>

// The interfaces below mirror COM-style vtables, which have no virtual destructor.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <set>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    using reaper_host::Bitmap;
    using reaper_host::DrawInfo;
    using reaper_host::shownWindows;

    const char* asTuid (const TUID& id) { return id; }

    // queryInterface adds a reference on success, so the caller must release the result. The cast
    // from void* holds just when iid is the identifier of Interface; the compiler cannot check
    // that pairing.
    template <typename Interface>
    Interface* query (FUnknown* object, const TUID iid)
    {
        void* obj = nullptr;
        return object->queryInterface (iid, &obj) == kResultOk ? static_cast<Interface*> (obj) : nullptr;
    }

    class ReaperModule : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const std::string path = std::string (PELK_VST3_BUNDLE) + "/Contents/x86_64-linux/PELK.so";
            // RTLD_NOW resolves all symbols at once, so a module with an undefined function fails
            // here with a message rather than in a later call. RTLD_LOCAL keeps its symbols from
            // libraries loaded after it.
            library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (library, nullptr) << dlerror();

            auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
            auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));
            ASSERT_NE (moduleEntry, nullptr);
            ASSERT_NE (getFactory, nullptr);
            // ModuleEntry takes the handle from dlopen and must succeed before the factory is
            // asked for. The flag set next records that, so TearDown calls ModuleExit only for a
            // module that was entered.
            ASSERT_TRUE (moduleEntry (library));
            entered = true;

            factory = getFactory();
            ASSERT_NE (factory, nullptr);

            TUID componentId {}, controllerId {};
            bool haveComponent = false, haveController = false;

            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info {};
                ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

                // The category texts tell the two classes apart, so their order in the factory
                // does not matter. If a category came up twice, the last class would be used.
                if (std::string (info.category) == "Audio Module Class")
                    std::memcpy (componentId, info.cid, 16), haveComponent = true;
                else if (std::string (info.category) == "Component Controller Class")
                    std::memcpy (controllerId, info.cid, 16), haveController = true;
            }

            ASSERT_TRUE (haveComponent && haveController);

            void* obj = nullptr;
            ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent_iid, &obj), kResultOk);
            component = static_cast<Vst::IComponent*> (obj);
            ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController_iid, &obj), kResultOk);
            controller = static_cast<Vst::IEditController*> (obj);

            ASSERT_EQ (component->initialize (&host), kResultOk);
            ASSERT_EQ (controller->initialize (&host), kResultOk);

            componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
            controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
            ASSERT_NE (componentPoint, nullptr);
            ASSERT_NE (controllerPoint, nullptr);
            // A connect call tells one side about its peer, so it is made from both sides.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        void TearDown() override
        {
            // TearDown runs even when SetUp stopped at a failed assertion, so the pointers are
            // tested: what was not reached is still null. The order undoes SetUp: disconnect,
            // release the connection points, terminate and release the objects, then release the
            // factory that made them.
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                controllerPoint->disconnect (componentPoint);
                componentPoint->disconnect (controllerPoint);
            }

            for (FUnknown* p : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
                if (p != nullptr)
                    p->release();

            if (controller != nullptr)
                controller->terminate(), controller->release();
            if (component != nullptr)
                component->terminate(), component->release();
            if (factory != nullptr)
                factory->release();

            // Comes last, as the calls above still run code of the module.
            if (entered)
                if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                    moduleExit();
        }

        // A member of the fixture and not a local of SetUp, since the component and the controller
        // are given its address and stay in use until TearDown.
        reaper_host::Host host;
        void* library = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
    };
}

TEST_F (ReaperModule, TheControllerHandsOutThePanelAndItDraws)
{
    // Another identifier gives nothing.
    const TUID otherId = INLINE_UID (0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725980);
    // Starts as a non-null value, so the check below proves that a refused query writes null
    // rather than leaving the pointer alone.
    void* none = reinterpret_cast<void*> (1);
    EXPECT_NE (controller->queryInterface (asTuid (otherId), &none), kResultOk);
    EXPECT_EQ (none, nullptr);

    auto* panel = query<ReaperEmbed> (controller, asTuid (reaper_host::embedIid));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->embed_message (0, 0, 0), 1);
    EXPECT_EQ (panel->embed_message (1, 0, 0), 0);

    // The same picture is painted into two bitmaps that differ in their last argument, and the
    // loop below requires the same pixel at each x, y in both.
    Bitmap topDown (240, 64, false), bottomUp (240, 64, true);
    DrawInfo info;
    info.width = 240;
    info.height = 64;
    EXPECT_EQ (panel->embed_message (15, reinterpret_cast<intptr_t> (&topDown), reinterpret_cast<intptr_t> (&info)), 1);
    EXPECT_EQ (panel->embed_message (15, reinterpret_cast<intptr_t> (&bottomUp), reinterpret_cast<intptr_t> (&info)), 1);

    std::set<uint32_t> colours;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 240; ++x)
        {
            ASSERT_EQ (topDown.at (x, y), bottomUp.at (x, y)) << x << ", " << y;
            colours.insert (topDown.at (x, y));
        }

    // An opaque background framed by a border, with a knob and texts on it.
    const uint32_t background = topDown.at (66, 60);
    EXPECT_EQ (background >> 24, 0xffu);
    EXPECT_NE (topDown.at (120, 0), background);
    EXPECT_GT (colours.size(), 20u);

    // A click beside the knob reaches the host application given to the controller.
    shownWindows.clear();
    info.mouse_x = 150;
    info.mouse_y = 32;
    EXPECT_EQ (panel->embed_message (513, 0, reinterpret_cast<intptr_t> (&info)), 0x1000001);
    EXPECT_EQ (shownWindows, (std::vector<std::pair<int, int>> { { 1, 3 } }));

    EXPECT_EQ (panel->embed_message (2, 0, 0), 0);
    panel->release();
}

namespace
{
    /** The panel as REAPER shows it: opened, painted once, closed again. */
    std::vector<uint32_t> lookAtPanel (ReaperEmbed& panel)
    {
        // The panel samples the meters at most every 15 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        Bitmap picture (240, 64, false);
        DrawInfo info;
        info.width = 240;
        info.height = 64;
        // Message 1 opens, 15 paints and 2 closes. The panel is closed again before returning, so
        // between two looks it does not count as open and cannot keep the meters running.
        panel.embed_message (1, 0, 0);
        panel.embed_message (15, reinterpret_cast<intptr_t> (&picture), reinterpret_cast<intptr_t> (&info));
        panel.embed_message (2, 0, 0);
        return picture.pixels;
    }

    /** One second of a full-scale 997 Hz tone, enough to make the limiter work. */
    void playLoudSecond (Vst::IAudioProcessor& audio, float level)
    {
        constexpr int blockSize = 512;
        std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);
        float* in[] = { left.data(), right.data() };
        float* out[] = { outLeft.data(), outRight.data() };
        // Kept between calls, so the sine goes on from where the last call ended instead of
        // jumping back to its start.
        static long phase = 0;

        // 48000 / 512 rounds down to 93 blocks, 47616 samples, a little less than a second.
        for (int block = 0; block < 48000 / blockSize; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++phase)
                left[(size_t) i] = right[(size_t) i] = level * (float) std::sin (2.0 * M_PI * 997.0 * (double) phase / 48000.0);

            ASSERT_EQ (processVst3Block (audio, in, out, 2, blockSize), kResultOk);
        }
    }
}

TEST_F (ReaperModule, MetersRunOnlyWhileTheEditorOrThePanelIsOpen)
{
    auto* audio = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    ASSERT_NE (audio, nullptr);
    // The 512 here is the block limit and must not be below the block size of playLoudSecond.
    // Set-up, bus activation, setActive and setProcessing follow in the order VST3 asks for; the
    // end of the test stops processing before it deactivates.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
    ASSERT_EQ (audio->setupProcessing (setup), kResultOk);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    ASSERT_EQ (component->setActive (true), kResultOk);
    ASSERT_EQ (audio->setProcessing (true), kResultOk);

    auto* panel = query<ReaperEmbed> (controller, asTuid (reaper_host::embedIid));
    ASSERT_NE (panel, nullptr);
    // The reference picture, taken before audio has been played. Looks are compared as whole pixel
    // vectors, so a meter that moves by one pixel is enough.
    const auto untouched = lookAtPanel (*panel);

    // Nobody looking: loud audio leaves the meters where they were.
    playLoudSecond (*audio, 1.0f);
    EXPECT_EQ (lookAtPanel (*panel), untouched);

    // With the editor open the same audio reaches the meters, which the panel
    // shows after the editor has closed.
    IPlugView* editor = controller->createView (Vst::ViewType::kEditor);
    // The view is not attached to a window: the test counts the editor as open from its creation
    // until the release.
    ASSERT_NE (editor, nullptr);
    playLoudSecond (*audio, 1.0f);
    editor->release();
    const auto metered = lookAtPanel (*panel);
    EXPECT_NE (metered, untouched);

    // Closed again: once the shown reduction has fallen back, audio of another
    // level changes nothing.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto settled = lookAtPanel (*panel);
    // Half the level, so meters that still ran would move away from the settled picture, where the
    // same level might go unnoticed.
    playLoudSecond (*audio, 0.5f);
    EXPECT_EQ (lookAtPanel (*panel), settled);

    EXPECT_EQ (audio->setProcessing (false), kResultOk);
    EXPECT_EQ (component->setActive (false), kResultOk);
    // query() gave these two references; they are returned before TearDown terminates the objects
    // and leaves the module.
    audio->release();
    panel->release();
}
