#include "app/OndrelApplication.h"
#include "app/AppIcon.h"
#include "app/MainComponent.h"
#include "common/BackgroundWork.h"

const juce::String OndrelApplication::getApplicationName()      { return "Ondrel Test"; }
const juce::String OndrelApplication::getApplicationVersion()   { return "test version"; }
bool OndrelApplication::moreThanOneInstanceAllowed()            { return true; }

void OndrelApplication::initialise (const juce::String&)
{
    // The session ending (SIGTERM, SIGHUP) is a request to quit like closing the window.
    quitSignals = std::make_unique<QuitSignalHandler> ([this] { systemRequestedQuit(); });
    mainWindow.reset (new MainWindow (getApplicationName()));
}

void OndrelApplication::shutdown()
{
    // Opens still under way end on their own; none may post into a framework going down.
    BackgroundWork::shutdownBegins();
    mainWindow = nullptr;
    quitSignals = nullptr;
}

void OndrelApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
OndrelApplication::MainWindow::MainWindow (juce::String name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel()
                          .findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons,
                      true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (false, false);
    setResizeLimits (900, 320, 900, 320);
    centre();
    setVisible (true);

    // For the window manager's switcher and the dock; the title bar is the system's.
    if (auto* peer = getPeer())
        peer->setIcon (createAppIcon (64));

    desktopControl = std::make_unique<DesktopControl> (*this, static_cast<MainComponent*> (getContentComponent())->getPlayer(),
                                                       [this]
                                                       {
                                                           setMinimised (false);
                                                           setVisible (true);
                                                           toFront (true);
                                                       },
                                                       [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
}

bool OndrelApplication::MainWindow::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drop is taken and what is not a local file ignored afterwards: JUCE 7 remembers
    // a refused drop's component and would then refuse the next drop there too.
    return true;
}

void OndrelApplication::MainWindow::filesDropped (const juce::StringArray& files, int, int)
{
    desktopControl->filesDropped (files);
}

void OndrelApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void OndrelApplication::MainWindow::resized()
{
    DocumentWindow::resized();

    // On X11 the window manager can answer with a geometry from before the limits were
    // set (openbox does so at start-up under load), and JUCE follows it without asking
    // the constrainer: apply the limits again, as the framework does on Windows, and
    // put the window back in the middle where it was meant to open.
    if (auto* limits = getConstrainer())
    {
        const juce::Point<int> size (getWidth(), getHeight());
        limits->checkComponentBounds (this);

        if (juce::Point<int> (getWidth(), getHeight()) != size)
            centre();
    }
}

void OndrelApplication::MainWindow::moved()
{
    DocumentWindow::moved();

    // Until the window has first been active, a move is the window manager's placement,
    // not the user's: openbox under load maps a new window at the top left, whatever
    // it asked for.
    if (! wasActive)
        askAgainIfMisplaced();
}

void OndrelApplication::MainWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();

    if (isActiveWindow() && ! wasActive)
    {
        askAgainIfMisplaced();
        wasActive = true;
    }
}

void OndrelApplication::MainWindow::centre()
{
    centreWithSize (getWidth(), getHeight());
    askedPosition = getPosition();
}

void OndrelApplication::MainWindow::askAgainIfMisplaced()
{
    // Once only: a window manager that insists on a place of its own keeps it.
    if (askedPosition.has_value() && getPosition() != *askedPosition && ! askedAgain)
    {
        askedAgain = true;
        centre();
    }
}
