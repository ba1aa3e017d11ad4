/*
 * Plays the server's half of a web-socket connection on the Qt event loop. Incoming bytes collect
 * in one buffer, from which read() first takes the HTTP upgrade request and then each complete
 * frame, which it stores for the test to inspect. In the other direction the test builds frames
 * one by one, with any opcode and final bit, and a close is such a frame with a code in front.
 * Nothing changes until events are processed, so a test waits for upgraded() before it sends and
 * for frames() before it checks them.
 */
#pragma once
// A web-socket server on 127.0.0.1 that writes and reads raw frames, so that frame boundaries and
// the bytes on the wire are the test's own. It lives on the test's thread.

#include <QCryptographicHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

namespace WebSocketTesting {

// One client at a time; frames as written by the test, frames read unmasked.
class RawWebSocketServer {
public:
    struct Frame {
        quint8 Opcode;
        bool Final;
        QByteArray Payload;
    };

    RawWebSocketServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_client = m_server.nextPendingConnection();
            QObject::connect(m_client, &QTcpSocket::readyRead, [this] { read(); });
        });
    }

    QUrl url(const QString &path = QStringLiteral("/v1/socket")) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    bool upgraded() const { return m_upgraded; }
    QByteArray handshakeHeader(const QByteArray &name) const
    {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. An absent header and an empty one both give an empty result.
        for (const QByteArray &line : m_handshake.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    const QList<Frame> &frames() const { return m_frames; }
    QByteArray requestLine() const { return m_handshake.left(m_handshake.indexOf('\r')); }

    void send(quint8 opcode, bool final, const QByteArray &payload)
    {
        // The first byte joins the final bit and the opcode: a final binary frame is 0x82. The
        // mask bit of the second byte stays clear, as a server's frames are not masked. A payload
        // of 5 bytes has the size byte 5, one of 300 has 126 and then 01 2C, and one above 65535
        // has 127 and eight bytes.
        QByteArray frame(1, char((final ? 0x80 : 0) | opcode));
        if (payload.size() < 126) {
            frame.append(char(payload.size()));
        } else if (payload.size() <= 0xFFFF) {
            frame.append(char(126));
            char size[2];
            qToBigEndian<quint16>(quint16(payload.size()), size);
            frame.append(size, 2);
        } else {
            frame.append(char(127));
            char size[8];
            qToBigEndian<quint64>(quint64(payload.size()), size);
            frame.append(size, 8);
        }
        m_client->write(frame + payload);
    }
    void close(quint16 code, const QByteArray &reason)
    {
        QByteArray payload(2, '\0');
        qToBigEndian<quint16>(code, payload.data());
        // Set before sending, so that the client's reply to this close is not answered in turn.
        m_closeSent = true;
        send(0x8, true, payload + reason);
    }

private:
    void read()
    {
        m_input += m_client->readAll();
        if (!m_upgraded) {
            const qsizetype end = m_input.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_handshake = m_input.left(end);
            // Bytes after the blank line already belong to the first frame and stay in the buffer
            // for the loop below.
            m_input.remove(0, end + 4);
            const QByteArray accept =
                QCryptographicHash::hash(handshakeHeader("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                         QCryptographicHash::Sha1)
                    .toBase64();
            m_client->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            accept + "\r\n\r\n");
            m_upgraded = true;
        }
        while (m_input.size() >= 2) {
            const auto *b = reinterpret_cast<const uchar *>(m_input.constData());
            qsizetype length = b[1] & 0x7F;
            qsizetype header = 2;
            if (length == 126) {
                length = qFromBigEndian<quint16>(b + 2);
                header = 4;
            } else if (length == 127) {
                length = qsizetype(qFromBigEndian<quint64>(b + 2));
                header = 10;
            }
            if (!(b[1] & 0x80))
                ADD_FAILURE() << "a client frame without a mask";
            // The frame is not complete yet. Its bytes stay in the buffer and are parsed again
            // from the start when more arrive.
            if (m_input.size() < header + 4 + length)
                return;
            QByteArray payload = m_input.mid(header + 4, length);
            // The four mask bytes sit just before the payload and repeat over it.
            for (qsizetype i = 0; i < length; ++i)
                payload[i] = char(payload[i] ^ m_input[header + (i % 4)]);
            m_frames.append({quint8(b[0] & 0x0F), (b[0] & 0x80) != 0, payload});
            // A close that the client starts is answered, as a server does.
            if ((b[0] & 0x0F) == 0x8 && !m_closeSent) {
                m_closeSent = true;
                // Only the two-byte status code is echoed, not the reason.
                send(0x8, true, payload.left(2));
            }
            // Removed last, because b points into this buffer.
            m_input.remove(0, header + 4 + length);
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_input;
    QByteArray m_handshake;
    bool m_upgraded = false;
    bool m_closeSent = false;
    QList<Frame> m_frames;
};

} // namespace WebSocketTesting
