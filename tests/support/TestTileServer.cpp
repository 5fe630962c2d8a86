/*
 * A small HTTP server on the loopback address that answers tile requests with a PNG of one colour,
 * or with 404 for the paths listed in failing. Bytes collect per socket in pending until a
 * request's headers are whole; the request is then counted, its user agent noted and the reply
 * written.
 */
#include "TestTileServer.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

namespace testtiles {

TileServer::TileServer()
{
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TileServer::urlTemplate() const
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port());
}

void TileServer::readRequest(QTcpSocket *socket)
{
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several, so complete ones are taken off the front
    // and the rest waits.
    for (int end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        const QByteArray path = lines.value(0).split(' ').value(1);
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("user-agent:"))
                userAgents << line.mid(11).trimmed();
        ++requests;
        bool fails = false;
        // The added slash keeps "1/2.png" from matching "/3/11/2.png".
        for (const QByteArray &tile : failing)
            fails = fails || path.endsWith("/" + tile);
        QByteArray body;
        if (!fails) {
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(colour);
            QBuffer out(&body);
            out.open(QIODevice::WriteOnly);
            tile.save(&out, "PNG");
        }
        // The connection stays open, so the client needs Content-Length to find the end of the
        // reply; it is 0 for a 404.
        socket->write(QByteArray("HTTP/1.1 ") + (fails ? "404 Not Found" : "200 OK") +
                      "\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
}

} // namespace testtiles
