/*
 * Draws and runs a movable card on which a theme's colours and name are edited live. A click on a
 * swatch opens a modal colour picker, and each colour it reports goes through setRoleColour, which
 * updates the working theme and the program's current colours before anything is written to disk.
 * Save writes the theme to a file and applies that file, while cancel reloads the theme from the
 * settings to drop the live changes. Either way out ends in onClose, which may destroy the editor.
 * The component itself stays put while the card moves inside it, so layout, painting and hit
 * testing all start from card().
 */
#include "themes/ThemeEditor.h"

#include "ui/Texts.h"
#include "ui/PelkLookAndFeel.h"
#include "platform/Platform.h"
#include "themes/LivePicker.h"

using namespace juce;

namespace
{
    constexpr int swatchWidth = 44, swatchHeight = 26;

    // Fills columns of four from top to bottom. Role 5 is column 1, row 1, so its swatch starts
    // 230 right of and 86 below the card's corner. Both resized() and paint() call this, which
    // keeps each label beside its swatch.
    Rectangle<int> swatchBounds (Rectangle<int> card, int role)
    {
        return { card.getX() + 20 + (role / 4) * 210, card.getY() + 50 + (role % 4) * 36, swatchWidth, swatchHeight };
    }

    void drawLeft (Graphics& g, const String& text, Rectangle<int> box, Colour colour, float height)
    {
        g.setColour (colour);
        g.setFont (interfaceFont (height));
        g.drawText (text, box, Justification::centredLeft, true);
    }
}

//==============================================================================
ThemeEditor::Swatch::Swatch()
{
    setRepaintsOnMouseActivity (true); // the outline follows the mouse
}

ThemeEditor::Swatch::~Swatch() = default;

void ThemeEditor::Swatch::mouseUp (const MouseEvent& e)
{
    // The release arrives here even if the pointer has left the swatch since the press, so
    // dragging off before letting go abandons the click.
    if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
}

void ThemeEditor::Swatch::paint (Graphics& g)
{
    // Inset by one pixel so the outline isn't cut off at the edges; jmax keeps the size from going
    // negative before the first layout.
    const Rectangle<float> r (1.0f, 1.0f, (float) jmax (getWidth() - 2, 0), (float) jmax (getHeight() - 2, 0));
    g.setColour (Colour (colour));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (roleColour (ColourRoles::texto).withAlpha (isMouseOver() ? 0.9f : 0.35f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
}

//==============================================================================
ThemeEditor::ThemeEditor (InterfaceSettings& shared)
    : settings (shared),
      theme (currentThemeData())
{
    lookAndFeel.applyThemeColours();
    setLookAndFeel (&lookAndFeel);

    for (int i = 0; i < ColourRoles::count; ++i)
    {
        auto& swatch = swatches[(size_t) i];
        swatch.colour = theme.colours[(size_t) i];
        swatch.onClick = [this, i] { openPicker (i); };
        swatch.setMouseCursor (MouseCursor::PointingHandCursor);
        addAndMakeVisible (swatch);
    }

    // A child first, so that its text takes the card's colours.
    addAndMakeVisible (nameEditor);
    nameEditor.setFont (interfaceFont (13.0f));
    nameEditor.setInputRestrictions (maxThemeNameLength);
    // An unnamed theme gets the default name as a proposal, which refreshTexts() may later
    // translate. The text is set without a notification, so filling the field doesn't count as
    // typing.
    nameIsProposed = theme.name.isEmpty();
    nameEditor.setText (nameIsProposed ? text (TextId::themeDefaultName, settings.language()) : theme.name, false);
    nameEditor.onTextChange = [this] { nameIsProposed = false; };

    refreshTexts();
    saveButton.setToggleState (true, dontSendNotification); // SAVE stands out

    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this] { cancel(); };
    folderButton.onClick = [this] { openThemesFolder(); };

    for (auto* b : { &saveButton, &cancelButton, &folderButton })
        addAndMakeVisible (b);

    settings.addListener (this);
}

ThemeEditor::~ThemeEditor()
{
    // Both links must be cut before the members go: the settings would otherwise call a dead
    // listener, and JUCE requires a look-and-feel to be detached before it is destroyed.
    settings.removeListener (this);
    setLookAndFeel (nullptr);
}

void ThemeEditor::interfaceSettingChanged (InterfaceSettings::Change change)
{
    if (change == InterfaceSettings::Change::language)
        refreshTexts();
}

void ThemeEditor::refreshTexts()
{
    const auto language = settings.language();
    // The settings already hold the new language when a change is reported, so an untouched
    // proposal still reads in the other one.
    const auto otherLanguage = language == Language::english ? Language::spanish : Language::english;

    // The proposed name follows the language until the user has typed their own
    // (the field tells of typing through its message queue: the text decides).
    if (nameIsProposed && nameEditor.getText() == text (TextId::themeDefaultName, otherLanguage))
        nameEditor.setText (text (TextId::themeDefaultName, language), false);

    saveButton.setButtonText (text (TextId::themeSave, language));
    cancelButton.setButtonText (text (TextId::themeCancel, language));
    folderButton.setButtonText (text (TextId::themeFolder, language));
    repaint();
}

//==============================================================================
void ThemeEditor::setRoleColour (int index, Colour colour)
{
    if (index < 0 || index >= ColourRoles::count)
        return;

    // Theme colours are kept opaque: 0x80ff0000 is stored as 0xffff0000.
    const auto argb = colour.withAlpha ((uint8) 255).getARGB();
    theme.colours[(size_t) index] = argb;
    swatches[(size_t) index].colour = argb;
    setCurrentColours (theme);
    lookAndFeel.applyThemeColours();

    if (onChange)
        onChange();

    repaint();
}

bool ThemeEditor::save()
{
    const auto language = settings.language();
    auto name = safeThemeFileName (nameEditor.getText());

    if (name.isEmpty())
        name = text (TextId::themeDefaultName, language);

    // The theme takes the cleaned name before it is written, so the name in the file agrees with
    // the file's own.
    theme.name = name;
    const auto target = themeFileFor (name);

    if (writeThemeFile (theme, target) && applyThemeFile (target))
    {
        // The owner destroys this editor inside the callback.
        if (auto close = onClose)
            close();

        return true;
    }

    AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon,
                                      text (TextId::themeTitle, language),
                                      text (TextId::themeNotSaved, language));
    return false;
}

// The colours were already live while editing, so closing alone would keep them; the reload comes
// first. onClose is copied because the callback can destroy this editor, and the stored function
// with it, while it is still running.
void ThemeEditor::cancel()
{
    loadThemeFromSettings();

    if (auto close = onClose)
        close();
}

void ThemeEditor::openThemesFolder()
{
    const auto folder = themesFolder();
    folder.createDirectory();

    if (folder.getFullPathName().isNotEmpty() && folder.exists())
        platform::openFolder (folder);
}

// The framework's asynchronous call-out also closes itself whenever its process
// stops being the active application (checked every 200 ms) and whenever the
// keyboard focus moves to a window it blocks. Under a window manager both
// happen in the middle of a drag: the call-out vanished under the pointer and
// the release clicked what lay beneath. This one closes on a click outside it
// and on Escape only.
namespace
{
// Holds the picker in a base class because bases are built in declaration order and destroyed in
// reverse. The picker therefore exists before CallOutBox takes a reference to it and outlives that
// box's destructor.
struct PickerContent
{
    std::unique_ptr<Component> picker;
};

class PickerCallOut final : private PickerContent,
                            public CallOutBox
{
public:
    static void launch (std::unique_ptr<Component> content, Rectangle<int> area)
    {
        auto* box = new PickerCallOut (std::move (content), area);
        box->setVisible (true);
        // From here the modal state owns the box, so no caller keeps a pointer to it.
        box->enterModalState (true, nullptr, true); // deleted when it closes
    }

    /** The framework also reports the keyboard focus moving to a window that
        the picker blocks (a window manager's doing, in the middle of a drag):
        only a click closes it. */
    void inputAttemptWhenModal() override
    {
        if (ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            CallOutBox::inputAttemptWhenModal();
    }

    bool keyPressed (const KeyPress& key) override
    {
        if (! key.isKeyCode (KeyPress::escapeKey))
            return false;

        dismiss();
        return true;
    }

private:
    PickerCallOut (std::unique_ptr<Component> c, Rectangle<int> area)
        : PickerContent { std::move (c) }, CallOutBox (*picker, area, nullptr) {}
};
}

void ThemeEditor::openPicker (int roleIndex)
{
    if (roleIndex < 0 || roleIndex >= ColourRoles::count)
        return;

    auto picker = std::make_unique<LivePicker> (Colour (theme.colours[(size_t) roleIndex]));

    // The picker may outlive this editor: its changes then go nowhere.
    picker->onColourChanged = [editor = SafePointer<ThemeEditor> (this), roleIndex] (Colour colour)
    {
        if (editor != nullptr)
            editor->setRoleColour (roleIndex, colour);
    };

    // The call-out has no parent component, so its target area must be in screen coordinates.
    PickerCallOut::launch (std::move (picker), swatches[(size_t) roleIndex].getScreenBounds());
}



//==============================================================================
Rectangle<int> ThemeEditor::cardBounds (Rectangle<int> size, Point<int> offset)
{
    const int w = size.getWidth(), h = size.getHeight();
    // Home is the bottom right corner with a 10 pixel margin: for a width of 800 the card's right
    // edge rests at 790.
    const int homeX = jmax (w - 20, 0) + 10 - cardWidth;
    const int homeY = jmax (h - 20, 0) + 10 - cardHeight;

    // The offset is limited so the card stays inside. In an area smaller than the card, the upper
    // limit becomes 0 and the card shrinks to fit.
    return { jlimit (0, jmax (w - cardWidth, 0), homeX + offset.x),
             jlimit (0, jmax (h - cardHeight, 0), homeY + offset.y),
             jmin (w, cardWidth),
             jmin (h, cardHeight) };
}

Rectangle<int> ThemeEditor::card() const
{
    return cardBounds (getLocalBounds(), dragOffset);
}

void ThemeEditor::mouseDown (const MouseEvent&)
{
    dragOffsetAtMouseDown = dragOffset;
}

void ThemeEditor::mouseDrag (const MouseEvent& e)
{
    // The event gives the total distance since the press, so it is added to the offset saved then.
    // From -30, moves of -10 and then -25 give -40 and -55; adding to the running offset would
    // count the first move twice.
    dragOffset = dragOffsetAtMouseDown + e.getOffsetFromDragStart();
    // The component's own bounds don't change in a drag, so JUCE won't call this by itself.
    resized();
    repaint();
}

bool ThemeEditor::hitTest (int x, int y)
{
    // Clicks beside the card fall through to whatever lies beneath this component.
    return card().contains (x, y);
}

void ThemeEditor::resized()
{
    const auto c = card();

    for (int i = 0; i < ColourRoles::count; ++i)
        swatches[(size_t) i].setBounds (swatchBounds (c, i));

    nameEditor.setBounds (c.getX() + 100, c.getY() + 206, 320, 24);

    // Buttons are 84 wide and set 90 apart, leaving gaps of 6 and a right margin of 20.
    const int buttonsY = c.getBottom() - 44;
    folderButton.setBounds (c.getRight() - 284, buttonsY, 84, 26);
    cancelButton.setBounds (c.getRight() - 194, buttonsY, 84, 26);
    saveButton.setBounds (c.getRight() - 104, buttonsY, 84, 26);
}

void ThemeEditor::paint (Graphics& g)
{
    const auto c = card();
    const auto language = settings.language();

    g.setColour (roleColour (ColourRoles::panel));
    g.fillRoundedRectangle (c.toFloat(), 6.0f);

    g.setColour (roleColour (ColourRoles::placa));
    // The half pixel inset centres the one pixel line on whole pixels, which keeps the straight
    // edges sharp.
    g.drawRoundedRectangle ({ (float) c.getX() + 0.5f, (float) c.getY() + 0.5f,
                              (float) jmax (c.getWidth() - 1, 0), (float) jmax (c.getHeight() - 1, 0) },
                            6.0f, 1.0f);

    drawLeft (g, text (TextId::themeEditorTitle, language), { c.getX() + 20, c.getY() + 14, 300, 20 }, roleColour (ColourRoles::texto), 15.0f);

    for (int i = 0; i < ColourRoles::count; ++i)
    {
        const auto swatch = swatchBounds (c, i);
        drawLeft (g, ColourRoles::label (i, language), { swatch.getRight() + 10, swatch.getY(), 140, swatchHeight },
                  roleColour (ColourRoles::rotulos), 11.0f);
    }

    drawLeft (g, text (TextId::themeNameLabel, language), { c.getX() + 20, c.getY() + 206, 80, 24 }, roleColour (ColourRoles::rotulos), 11.0f);
    drawLeft (g, text (TextId::themeFolderHint, language), { c.getX() + 100, c.getY() + 232, 320, 16 }, roleColour (ColourRoles::rotulos), 10.0f);
}
