// The toolkit's own share of a start: a Qt Widgets application with a tray icon on the X display that
// answers every request line on the socket named by QUENVALE_SOCKET with {"ok":true}. What the program
// costs beyond this is ours.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGray);
        painter.drawRoundedRect(QRectF(0, 2, 22, 18), 4, 4);
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    const char* path = std::getenv("QUENVALE_SOCKET");
    if (!path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return 2;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    ::unlink(path);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0)
        return 2;
    QSocketNotifier incoming(listener, QSocketNotifier::Read);
    QObject::connect(&incoming, &QSocketNotifier::activated, [listener] {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        char buffer[4096];
        for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
            if (std::memchr(buffer, '\n', static_cast<size_t>(n))) break;
        static const char reply[] = "{\"ok\":true}\n";
        (void)!::write(connection, reply, sizeof reply - 1);
        ::close(connection);
    });
    return application.exec();
}
