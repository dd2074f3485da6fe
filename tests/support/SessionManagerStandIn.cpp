/*
 * Acts as an X session manager inside the test process: Qt socket notifiers watch the ICE sockets
 * and let libICE process what arrives, which in turn runs the callbacks below. These answer
 * through libSM and append to the event list. They find their object through a pointer shared by
 * the whole file, set by the constructor and cleared by the destructor. A client registers and
 * saves once; after logOut() it is asked to save again and is told to die when it reports back.
 */
#include "SessionManagerStandIn.h"

#include <QSocketNotifier>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <cstdlib>

namespace {

// Needed because the callbacks are static and the manager data given to libSM is null.
SessionManagerStandIn *current = nullptr;

// Any local client may connect: the socket lives in the test's private folders.
Bool allowAnyHost(char *)
{
    return True;
}

} // namespace

struct SessionManagerStandIn::Callbacks
{
    static Status registerClient(SmsConn connection, SmPointer, char *previousId)
    {
        // A client that names an earlier id keeps it; one without gets a new id.
        char *id = previousId ? previousId : SmsGenerateClientID(connection);
        SmsRegisterClientReply(connection, id);
        if (id != previousId)
            std::free(id);
        current->m_client = connection;
        current->events.append(QStringLiteral("registered"));
        // The first save a new client owes its manager.
        SmsSaveYourself(connection, SmSaveLocal, False, SmInteractStyleNone, False);
        return 1;
    }

    // Grants the request at once, without queueing clients behind each other.
    static void interactRequest(SmsConn connection, SmPointer, int) { SmsInteract(connection); }

    static void interactDone(SmsConn, SmPointer, Bool) { }

    // Only the shutdown flag is taken over from the request; the save type, interaction style and
    // speed are fixed.
    static void saveYourselfRequest(SmsConn connection, SmPointer, int, Bool shutdown, int, Bool, Bool)
    {
        SmsSaveYourself(connection, SmSaveLocal, shutdown, SmInteractStyleNone, False);
    }

    static void saveYourselfPhase2Request(SmsConn connection, SmPointer)
    {
        SmsSaveYourselfPhase2(connection);
    }

    // The event list doubles as state: any save finished after "logout" leads to Die, an earlier
    // one merely completes. A full run reads registered, save-done, logout, save-done, die,
    // closed, so logOut() belongs after the first save-done.
    static void saveYourselfDone(SmsConn connection, SmPointer, Bool)
    {
        current->events.append(QStringLiteral("save-done"));
        if (current->events.contains(QStringLiteral("logout"))) {
            current->events.append(QStringLiteral("die"));
            SmsDie(connection);
        } else {
            SmsSaveComplete(connection);
        }
    }

    static void closeConnection(SmsConn connection, SmPointer, int count, char **reasons)
    {
        SmFreeReasons(count, reasons);
        // The ICE connection has to be fetched first, because SmsCleanUp frees the object that
        // knows it.
        IceConn ice = SmsGetIceConnection(connection);
        SmsCleanUp(connection);
        // With negotiation off, the close does not wait for the client to agree.
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
        // A newer client may have replaced this one, and its handle must survive.
        if (current->m_client == connection)
            current->m_client = nullptr;
        current->events.append(QStringLiteral("closed"));
    }

    // libSM hands over the properties and their array, so both are freed here. Nothing is stored,
    // which is why getProperties returns none.
    static void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
    {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }

    static void deleteProperties(SmsConn, SmPointer, int count, char **names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }

    static void getProperties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }

    // libSM takes over only the callbacks whose bits are set in the mask, so a new callback needs
    // both its bit and its assignment. Returning 1 accepts the client.
    static Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
        callbacks->register_client.callback = registerClient;
        callbacks->interact_request.callback = interactRequest;
        callbacks->interact_done.callback = interactDone;
        callbacks->save_yourself_request.callback = saveYourselfRequest;
        callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
        callbacks->save_yourself_done.callback = saveYourselfDone;
        callbacks->close_connection.callback = closeConnection;
        callbacks->set_properties.callback = setProperties;
        callbacks->delete_properties.callback = deleteProperties;
        callbacks->get_properties.callback = getProperties;
        return 1;
    }
};

SessionManagerStandIn::SessionManagerStandIn()
{
    // Set before listening starts, since the callbacks use it without a test.
    current = this;
    char error[256] = {};
    if (!SmsInitialize(
            "velkin-tests", "1.0", Callbacks::newClient, nullptr, allowAnyHost, sizeof error, error))
        return;
    IceListenObj *objects = nullptr;
    if (!IceListenForConnections(&m_listenCount, &objects, sizeof error, error))
        return;
    // Held as untyped pointers so that the header needs no ICE types; the destructor casts them
    // back.
    m_listenObjects = reinterpret_cast<void **>(objects);
    for (int i = 0; i < m_listenCount; ++i) {
        // Lets clients in by host when they present no authentication data.
        IceSetHostBasedAuthProc(objects[i], allowAnyHost);
        auto *notifier
            = new QSocketNotifier(IceGetListenConnectionNumber(objects[i]), QSocketNotifier::Read, this);
        IceListenObj object = objects[i];
        connect(notifier, &QSocketNotifier::activated, this, [this, object] {
            IceAcceptStatus status;
            // Accepting only starts the connection; the handshake goes on as watch() processes
            // messages.
            if (IceConn connection = IceAcceptConnection(object, &status))
                watch(connection);
        });
    }
    // The list joins the addresses of all listening sockets with commas, the form SESSION_MANAGER
    // takes.
    char *ids = IceComposeNetworkIdList(m_listenCount, objects);
    m_address = ids;
    std::free(ids);
}

SessionManagerStandIn::~SessionManagerStandIn()
{
    if (m_listenObjects)
        IceFreeListenObjs(m_listenCount, reinterpret_cast<IceListenObj *>(m_listenObjects));
    current = nullptr;
}

void SessionManagerStandIn::watch(void *handle)
{
    auto connection = static_cast<IceConn>(handle);
    auto *notifier = new QSocketNotifier(IceConnectionNumber(connection), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, notifier, [connection, notifier] {
        const IceProcessMessagesStatus status = IceProcessMessages(connection, nullptr, nullptr);
        if (status != IceProcessMessagesSuccess) {
            // Deletion waits for the event loop, so the notifier is switched off now to keep it
            // from firing on a closed socket.
            notifier->setEnabled(false);
            notifier->deleteLater();
            // After an I/O error the connection still exists and must be closed here. In the other
            // case closeConnection() has already closed it, and the pointer must not be used
            // again.
            if (status == IceProcessMessagesIOError)
                IceCloseConnection(connection);
        }
    });
}

void SessionManagerStandIn::logOut()
{
    // Logged before the request goes out, so that the client's answer is taken as the one for the
    // shutdown.
    events.append(QStringLiteral("logout"));
    // Needs a registered client, so check hasClient() first. The client may interact with the user
    // during this save, unlike the first one.
    SmsSaveYourself(static_cast<SmsConn>(m_client), SmSaveBoth, True, SmInteractStyleAny, False);
}
