#!/usr/bin/python3
"""Vornex Sentry end to end, as the desktop meets it: the real program on a private session bus
and a private system bus where python3-dbusmock's logind template stands in for systemd-logind,
a StatusNotifierWatcher stand-in for the desktop's tray host, and an X server (Xvfb) for the
windows, typed into with xdotool.

Usage: sentry_e2e.py BIN_FOLDER CLOSING_PROBE   (run inside tests/desktop/with_x_server.sh)
Exits 77 (skipped) where dbusmock, dbus-daemon or xdotool is missing."""

import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
try:
    import dbus
    import dbusmock
except ImportError:
    print('SKIP: python3-dbusmock is missing (scripts/install-deps.sh installs it)')
    sys.exit(SKIP)
for tool in ('dbus-daemon', 'xdotool'):
    if shutil.which(tool) is None:
        print(f'SKIP: {tool} is missing')
        sys.exit(SKIP)

BIN, PROBE = sys.argv[1], sys.argv[2]
SENTRY = os.path.join(BIN, 'vornex-sentry')
HEADER = ['', '', 'Vornex Sentry X Version 3.1 was run and the following actions were performed:']
LOGOUT_CHECK = 'Check "Log-out clean-up", at log-out:'
SNI = 'org.kde.StatusNotifierItem'
PASS = 'log-out pass 9'


# The agent works at the lowest CPU and I/O priority, so on a busy machine it may be slow to
# show anything.
def wait_for(what, condition, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f'timed out waiting for {what}')


class SentryEndToEnd(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_session_bus()
        cls.start_system_bus()
        cls.logind, cls.logind_obj = cls.spawn_server_template(
            'logind', {}, stdout=subprocess.DEVNULL)
        cls.logind_mock = dbus.Interface(cls.logind_obj, dbusmock.MOCK_IFACE)
        cls.logind_mock.AddSession('c1', 'seat0', dbus.UInt32(os.getuid()), 'tester', True)
        # The desktop's tray host: a StatusNotifierWatcher that has a host.
        cls.watcher = cls.spawn_server('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher',
                                       'org.kde.StatusNotifierWatcher', stdout=subprocess.DEVNULL)
        watcher = cls.get_dbus().get_object('org.kde.StatusNotifierWatcher',
                                            '/StatusNotifierWatcher')
        cls.watcher_mock = dbus.Interface(watcher, dbusmock.MOCK_IFACE)
        cls.watcher_mock.AddMethods('org.kde.StatusNotifierWatcher', [
            ('RegisterStatusNotifierItem', 's', '', ''),
            ('RegisterStatusNotifierHost', 's', '', ''),
        ])
        cls.watcher_mock.AddProperties('org.kde.StatusNotifierWatcher', {
            'IsStatusNotifierHostRegistered': True,
            'ProtocolVersion': dbus.Int32(0),
            'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
        })

    @classmethod
    def tearDownClass(cls):
        for process in (cls.watcher, cls.logind):
            process.terminate()
            process.wait()
        super().tearDownClass()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='sentry-e2e-')
        self.home = os.path.join(self.work, 'home')
        self.config = os.path.join(self.work, 'config')
        self.state = os.path.join(self.work, 'state')
        run = os.path.join(self.work, 'run')
        for folder in (self.home, os.path.join(self.config, 'vornex'), run):
            os.makedirs(folder)
        os.chmod(run, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_STATE_HOME=self.state, XDG_RUNTIME_DIR=run, XDG_SESSION_ID='c1',
                        QT_QPA_PLATFORM='xcb')
        # Qt and the X libraries keep caches until the very end of the process.
        self.env['ASAN_OPTIONS'] = self.env.get('ASAN_OPTIONS', '') + ':detect_leaks=0'
        self.env.pop('XDG_CURRENT_DESKTOP', None)
        self.agents = []
        self.logind_mock.ClearCalls()
        self.watcher_mock.ClearCalls()

    def tearDown(self):
        for agent in self.agents:
            if agent.poll() is None:
                agent.kill()
                agent.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- helpers ----------------------------------------------------------------------------

    def settings(self, **values):
        values.setdefault('eAlgorithm', 1)
        with open(os.path.join(self.config, 'vornex', 'com.vornexsoft.json'), 'w') as f:
            json.dump(values, f)

    @staticmethod
    def logout_check(paths, auto_logoff=0):
        return {'Description': 'Log-out clean-up', 'checkTime': 0, 'autoLogoff': auto_logoff,
                'wipeOptions': {'wipeKind': 2, 'wipeAllMem': 0, 'clearHistory': 0,
                                'clearDetails': 0, 'stdFiles': [], 'thorFiles': [],
                                'filesOrDirs': paths}}

    def write(self, rel, text='data\n'):
        path = os.path.join(self.home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def log(self):
        """The log's lines without their stamps (each stamp checked)."""
        path = os.path.join(self.state, 'vornex', 'Vornex Sentry.log')
        if not os.path.exists(path):
            return []
        lines = []
        with open(path) as f:
            for line in f.read().split('\n'):
                if len(line) >= 25 and line[4] == '-' and line[19] == '.' and line[23:25] == ': ':
                    line = line[25:]
                lines.append(line)
        return lines[:-1] if lines and lines[-1] == '' else lines

    def start(self, *args, display=True):
        env = dict(self.env)
        if not display:
            for name in ('DISPLAY', 'XAUTHORITY', 'QT_QPA_PLATFORM'):
                env.pop(name, None)
        agent = subprocess.Popen([SENTRY, *args], env=env)
        self.agents.append(agent)
        return agent

    def inhibitors(self):
        return [(str(i[0]), str(i[1]), str(i[3])) for i in
                self.logind_obj.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager')]

    def tray_item(self):
        """The status item the agent registered with the tray host."""
        calls = self.watcher_mock.GetMethodCalls('RegisterStatusNotifierItem')
        if not calls:
            return None
        service = str(calls[-1][1][0])
        bus = self.get_dbus()
        if service.startswith('/'):
            return None
        return bus.get_object(service, '/StatusNotifierItem')

    def tooltip(self, item):
        return str(item.Get(SNI, 'ToolTip', dbus_interface=dbus.PROPERTIES_IFACE)[2])

    # The tooltip's first line: the agent's state.
    def tray_state(self, item):
        return self.tooltip(item).split('\n')[0]

    def menu(self, item):
        """(id, label, enabled) of each entry of the item's menu."""
        path = item.Get(SNI, 'Menu', dbus_interface=dbus.PROPERTIES_IFACE)
        menu = self.get_dbus().get_object(item.bus_name, path)
        _, layout = menu.GetLayout(0, -1, [], dbus_interface='com.canonical.dbusmenu')
        entries = []
        for child in layout[2]:
            props = child[1]
            if props.get('type') == 'separator':
                continue
            entries.append((int(child[0]), str(props.get('label', '')),
                            bool(props.get('enabled', True))))
        return menu, entries

    def choose(self, item, label):
        menu, entries = self.menu(item)
        ident = [e[0] for e in entries if e[1] == label][0]
        menu.Event(ident, 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface='com.canonical.dbusmenu')

    def window(self, name):
        out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{name}$'],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def type_passphrase(self, window, fields):
        subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
        subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
        subprocess.run(['xdotool', 'type', '--delay', '15', PASS], check=True)
        if fields == 2:
            subprocess.run(['xdotool', 'key', 'Tab'], check=True)
            subprocess.run(['xdotool', 'type', '--delay', '15', PASS], check=True)
        subprocess.run(['xdotool', 'key', 'Return'], check=True)

    def encrypt_at_logout(self, folder):
        """The log-out hook encrypts folder (the passphrase typed twice); the archive made."""
        self.settings(acFiles=[folder])
        hook = self.start('logouthook')
        dialog = wait_for('the encryption passphrase dialog', lambda: self.window('Vornex Sentry'))
        self.type_passphrase(dialog, 2)
        self.assertEqual(hook.wait(timeout=60), 0)
        archives = glob.glob(os.path.join(self.home, 'arc_*.vxa'))
        self.assertEqual(len(archives), 1)
        return archives[0]

    # ---- the tests --------------------------------------------------------------------------

    def test_logout_hook_deletes_the_listed_files_without_windows_and_quits(self):
        a = self.write('doomed/a.txt')
        b = self.write('doomed/b.txt')
        folder = os.path.dirname(a)
        missing = os.path.join(self.home, 'missing')
        self.settings(ksChecks=[self.logout_check([folder, missing], auto_logoff=1)])
        agent = self.start('logouthook', display=False)
        self.assertEqual(agent.wait(timeout=30), 0)
        self.assertFalse(os.path.exists(folder))
        first, second = sorted([a, b], reverse=True)
        # Each listed item in turn, from the last: a folder's contents just before the folder.
        self.assertEqual(self.log(), HEADER + [
            LOGOUT_CHECK,
            f'File or folder "{missing}" not found',
            f'Securely deleting  {first} ', '(Successful)',
            f'Securely deleting  {second} ', '(Successful)',
            f'Deleting folder  "{folder}": ', '(Successful)'])
        # No tray icon, and no closing action: the user is leaving already.
        self.assertEqual(self.watcher_mock.GetMethodCalls('RegisterStatusNotifierItem'), [])
        self.assertEqual(self.logind_mock.GetMethodCalls('PowerOff'), [])

    def test_the_hook_with_a_platform_set_but_no_display_works_without_windows(self):
        doomed = self.write('gone/doomed.txt')
        listed = self.write('listed/kept.txt')
        self.settings(ksChecks=[self.logout_check([doomed])],
                      acFiles=[os.path.dirname(listed)])
        # No display at all, and a display that refuses the program (not its cookie).
        for platform, display in (('wayland', ':97'), ('xcb', ':97'),
                                  ('xcb', os.environ['DISPLAY'])):
            with self.subTest(platform=platform, display=display):
                self.write('gone/doomed.txt')
                env = dict(self.env, QT_QPA_PLATFORM=platform, DISPLAY=display,
                           WAYLAND_DISPLAY='wayland-97', XAUTHORITY='/nonexistent')
                hook = subprocess.Popen([SENTRY, 'logouthook'], env=env)
                self.agents.append(hook)
                self.assertEqual(hook.wait(timeout=30), 0)
                self.assertFalse(os.path.exists(doomed))
                self.assertTrue(os.path.exists(listed))
                self.assertIn('Automatic encryption was not done: no display could be opened to '
                              'ask for the passphrase. 1 listed items stay unencrypted.',
                              self.log())

    def test_the_log_in_after_a_hook_without_a_display_says_so_in_a_notification(self):
        name, path = 'org.freedesktop.Notifications', '/org/freedesktop/Notifications'
        server = self.spawn_server(name, path, name, stdout=subprocess.DEVNULL)
        try:
            notices = dbus.Interface(self.get_dbus().get_object(name, path), dbusmock.MOCK_IFACE)
            notices.AddMethod(name, 'Notify', 'susssasa{sv}i', 'u', 'ret = dbus.UInt32(1)')
            self.write('listed/kept.txt')
            self.settings(acFiles=[os.path.join(self.home, 'listed')])
            self.assertEqual(self.start('logouthook', display=False).wait(timeout=30), 0)
            agent = self.start()
            bodies = lambda: [str(c[1][4]) for c in notices.GetMethodCalls('Notify')]
            wait_for('the notification', lambda: any('not encrypted' in b for b in bodies()))
            wait_for('the first-start notice', lambda: any('applications menu' in b
                                                           for b in bodies()))
            self.assertEqual(len(bodies()), 2)
            agent.send_signal(signal.SIGTERM)
            self.assertEqual(agent.wait(timeout=20), 0)
        finally:
            server.terminate()
            server.wait()

    def test_a_second_start_hands_over_to_the_running_agent(self):
        self.settings()
        first = self.start()
        wait_for('the tray icon', self.tray_item)
        second = self.start()
        self.assertEqual(second.wait(timeout=30), 0)
        self.assertIsNone(first.poll())
        services = {str(c[1][0]) for c in
                    self.watcher_mock.GetMethodCalls('RegisterStatusNotifierItem')}
        self.assertEqual(len(services), 1)
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(timeout=20), 0)

    def calls(self, mock, method):
        return [list(c[1]) for c in mock.GetMethodCalls(method)]

    def test_gnome_session_manager_holds_the_logout_only_while_the_work_runs(self):
        name, path, client = ('org.gnome.SessionManager', '/org/gnome/SessionManager',
                              '/org/gnome/SessionManager/Client1')
        server = self.spawn_server(name, path, name, stdout=subprocess.DEVNULL)
        try:
            manager = dbus.Interface(self.get_dbus().get_object(name, path), dbusmock.MOCK_IFACE)
            manager.AddMethod(name, 'RegisterClient', 'ss', 'o', f'ret = dbus.ObjectPath("{client}")')
            manager.AddMethod(name, 'UnregisterClient', 'o', '', '')
            manager.AddMethod(name, 'Inhibit', 'susu', 'u', 'ret = dbus.UInt32(7)')
            manager.AddMethod(name, 'Uninhibit', 'u', '', '')
            manager.AddObject(client, 'org.gnome.SessionManager.ClientPrivate', {},
                              [('EndSessionResponse', 'bs', '', '')])
            client_mock = dbus.Interface(self.get_dbus().get_object(name, client),
                                         dbusmock.MOCK_IFACE)
            doomed = self.write('gnome/doomed.txt')
            self.settings(ksChecks=[self.logout_check([doomed])])
            agent = self.start()
            wait_for('the client to register', lambda: self.calls(manager, 'RegisterClient'))
            self.assertEqual(self.calls(manager, 'RegisterClient')[0][0], 'vornex-sentry')

            def end(times):
                client_mock.EmitSignal('org.gnome.SessionManager.ClientPrivate',
                                       'QueryEndSession', 'u', [dbus.UInt32(1)])
                wait_for('the inhibitor to go', lambda: len(self.calls(
                    manager, 'Uninhibit')) == times)
                self.assertFalse(os.path.exists(doomed))
                self.assertEqual(self.calls(manager, 'Inhibit'),
                                 [['vornex-sentry', 0, 'Encrypting your files', 1]] * times)
                self.assertEqual(self.calls(manager, 'Uninhibit'), [[7]] * times)

            end(1)
            client_mock.EmitSignal('org.gnome.SessionManager.ClientPrivate', 'EndSession', 'u',
                                   [dbus.UInt32(0)])
            wait_for('the answers', lambda: len(self.calls(client_mock,
                                                           'EndSessionResponse')) == 2)
            self.assertEqual(self.calls(client_mock, 'EndSessionResponse'), [[True, '']] * 2)

            # Called off: the next log-out runs the work again.
            client_mock.EmitSignal('org.gnome.SessionManager.ClientPrivate', 'CancelEndSession',
                                   '', [])
            self.write('gnome/doomed.txt')
            end(2)
            client_mock.EmitSignal('org.gnome.SessionManager.ClientPrivate', 'Stop', '', [])
            self.assertEqual(agent.wait(timeout=20), 0)
        finally:
            server.terminate()
            server.wait()

    def test_the_portals_session_monitor_holds_the_logout_only_while_the_work_runs(self):
        name, path = 'org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'
        iface = 'org.freedesktop.portal.Inhibit'
        inhibit = path + '/request/test/inhibit'
        server = self.spawn_server(name, path, iface, stdout=subprocess.DEVNULL)
        try:
            portal = dbus.Interface(self.get_dbus().get_object(name, path), dbusmock.MOCK_IFACE)
            # The monitor's answer comes on the request object named after the caller's token.
            portal.AddMethod(iface, 'CreateMonitor', 'sa{sv}', 'o', f"""
import dbus.lowlevel
request = '{path}/request/test/' + args[1]['handle_token']
self.session = '{path}/session/test/' + args[1]['session_handle_token']
msg = dbus.lowlevel.SignalMessage(request, 'org.freedesktop.portal.Request', 'Response')
msg.append(dbus.UInt32(0), {{'session_handle': dbus.String(self.session, variant_level=1)}},
           signature='ua{{sv}}')
self.connection.send_message(msg)
ret = dbus.ObjectPath(request)
""")
            portal.AddMethod(iface, 'Inhibit', 'sua{sv}', 'o', f'ret = dbus.ObjectPath("{inhibit}")')
            portal.AddMethod(iface, 'QueryEndResponse', 'o', '', '')
            portal.AddMethod(iface, 'GetSession', '', 's', 'ret = self.session')
            portal.AddObject(inhibit, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])
            request = dbus.Interface(self.get_dbus().get_object(name, inhibit),
                                     dbusmock.MOCK_IFACE)
            doomed = self.write('portal/doomed.txt')
            self.settings(ksChecks=[self.logout_check([doomed])])
            agent = self.start()
            wait_for('the monitor', lambda: self.calls(portal, 'CreateMonitor'))
            session = str(self.get_dbus().get_object(name, path).GetSession(
                dbus_interface=iface))

            def state(value):
                portal.EmitSignal(iface, 'StateChanged', 'oa{sv}', [
                    dbus.ObjectPath(session),
                    {'session-state': dbus.UInt32(value, variant_level=1),
                     'screensaver-active': dbus.Boolean(False, variant_level=1)}])

            for times in (1, 2):
                state(2)  # the end is asked for
                wait_for('the inhibitor to go', lambda: len(request.GetMethodCalls('Close'))
                         == times)
                self.assertFalse(os.path.exists(doomed))
                inhibits = self.calls(portal, 'Inhibit')
                self.assertEqual(len(inhibits), times)
                self.assertEqual((inhibits[-1][1], str(inhibits[-1][2]['reason'])),
                                 (1, 'Encrypting your files'))
                self.assertEqual(self.calls(portal, 'QueryEndResponse')[-1], [session])
                # Back to running: called off, and the next end runs the work again.
                state(1)
                self.write('portal/doomed.txt')
            agent.send_signal(signal.SIGTERM)
            self.assertEqual(agent.wait(timeout=20), 0)
        finally:
            server.terminate()
            server.wait()

    def test_without_a_tray_a_status_window_shows_the_agent_and_quits_it(self):
        props = dbus.Interface(self.get_dbus().get_object('org.kde.StatusNotifierWatcher',
                                                          '/StatusNotifierWatcher'),
                               dbus.PROPERTIES_IFACE)
        props.Set('org.kde.StatusNotifierWatcher', 'IsStatusNotifierHostRegistered', False)
        try:
            self.settings()
            agent = self.start()
            window = wait_for('the status window', lambda: self.window('Vornex Sentry'))
            self.assertEqual(self.watcher_mock.GetMethodCalls('RegisterStatusNotifierItem'), [])
            # Closed, it comes back when the agent is started again.
            subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
            subprocess.run(['xdotool', 'key', 'Escape'], check=True)
            wait_for('the window to close', lambda: self.window('Vornex Sentry') is None)
            self.assertEqual(self.start().wait(timeout=30), 0)
            window = wait_for('the status window again', lambda: self.window('Vornex Sentry'))
            self.assertIsNone(agent.poll())
            # Exit, from the keyboard.
            subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
            subprocess.run(['xdotool', 'key', 'alt+x'], check=True)
            self.assertEqual(agent.wait(timeout=20), 0)
        finally:
            props.Set('org.kde.StatusNotifierWatcher', 'IsStatusNotifierHostRegistered', True)

    def test_tray_icon_pause_and_logind_shutdown_run_the_logout_checks(self):
        doomed = self.write('shutdown/doomed.txt')
        self.settings(ksChecks=[self.logout_check([doomed])])
        agent = self.start()
        item = wait_for('the tray icon', self.tray_item)
        wait_for('the idle icon', lambda: self.tooltip(item) == 'Vornex Sentry\nNo timed check')
        _, entries = self.menu(item)
        self.assertEqual([(e[1], e[2]) for e in entries], [
            ('Pause Vornex Sentry', True), ('Preferences…', True), ('Help', True),
            ('About Vornex Sentry', True), ('Exit Vornex Sentry', True)])
        normal = item.Get(SNI, 'IconPixmap', dbus_interface=dbus.PROPERTIES_IFACE)

        # Pausing changes the icon and the item's title.
        self.choose(item, 'Pause Vornex Sentry')
        wait_for('the paused icon', lambda: self.tooltip(item) == 'Vornex Sentry: paused\n'
                 'Paused: no check runs')
        self.assertNotEqual(item.Get(SNI, 'IconPixmap', dbus_interface=dbus.PROPERTIES_IFACE),
                            normal)
        self.assertIn('Unpause Vornex Sentry', [e[1] for e in self.menu(item)[1]])
        self.choose(item, 'Unpause Vornex Sentry')
        wait_for('the idle icon again', lambda: self.tray_state(item) == 'Vornex Sentry')

        # logind announces the shutdown: the log-out checks run, then the delay inhibitor goes.
        wait_for('the delay inhibitor', lambda: ('shutdown', 'Vornex Sentry', 'delay')
                 in self.inhibitors())
        self.logind_mock.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForShutdown',
                                    'b', [True])
        wait_for('the inhibitor to be released', lambda: not any(
            i[1] == 'Vornex Sentry' for i in self.inhibitors()))
        self.assertFalse(os.path.exists(doomed))
        self.assertEqual(self.log(), HEADER + [LOGOUT_CHECK,
                                               f'Securely deleting  {doomed} ', '(Successful)'])
        self.assertIsNone(agent.poll())
        # The session's end is not a reason to send a closing action.
        self.assertEqual(self.logind_mock.GetMethodCalls('PowerOff'), [])
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=20), 0)

    def test_a_failed_check_shows_on_the_tray_icon_until_the_menu_is_opened(self):
        check = self.logout_check([])
        check['wipeOptions'].update(wipeKind=0, stdFiles=['/no/such/volume'])
        self.settings(ksChecks=[check])
        agent = self.start()
        item = wait_for('the tray icon', self.tray_item)
        wait_for('the idle icon', lambda: self.tray_state(item) == 'Vornex Sentry')
        normal = item.Get(SNI, 'IconPixmap', dbus_interface=dbus.PROPERTIES_IFACE)
        wait_for('the delay inhibitor', lambda: ('shutdown', 'Vornex Sentry', 'delay')
                 in self.inhibitors())
        self.logind_mock.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForShutdown',
                                    'b', [True])
        wait_for('the failed icon', lambda: self.tray_state(item) ==
                 'Vornex Sentry: the last run failed (\u201cLog-out clean-up\u201d)')
        self.assertNotEqual(item.Get(SNI, 'IconPixmap', dbus_interface=dbus.PROPERTIES_IFACE),
                            normal)
        # Opening the menu is looking at it.
        menu, _ = self.menu(item)
        menu.AboutToShow(0, dbus_interface='com.canonical.dbusmenu')
        wait_for('the idle icon again', lambda: self.tray_state(item) == 'Vornex Sentry')
        self.assertEqual(item.Get(SNI, 'IconPixmap', dbus_interface=dbus.PROPERTIES_IFACE),
                         normal)
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=20), 0)

    def test_auto_crypt_list_goes_at_logout_and_comes_back_at_login(self):
        a = self.write('docs/report.txt', 'quarterly figures\n')
        b = self.write('docs/sub/notes.txt', 'notes\n')
        folder = os.path.join(self.home, 'docs')
        archives = [self.encrypt_at_logout(folder)]
        self.assertFalse(os.path.exists(folder))
        with open(os.path.join(self.config, 'vornex', 'com.vornexsoft.sentry.json')) as f:
            self.assertEqual(json.load(f)['AutoArchive'], archives[0])

        # Log-in: the agent asks for the passphrase; busy meanwhile, so Exit is greyed.
        agent = self.start()
        dialog = wait_for('the decryption passphrase dialog', lambda: self.window('Vornex Sentry'))
        item = wait_for('the tray icon', self.tray_item)
        wait_for('the busy icon', lambda: self.tray_state(item) == 'Vornex Sentry: busy')
        exit_entry = [e for e in self.menu(item)[1] if e[1] == 'Exit Vornex Sentry'][0]
        self.assertFalse(exit_entry[2])
        self.type_passphrase(dialog, 1)
        wait_for('the items back', lambda: os.path.exists(b) and not os.path.exists(archives[0]),
                 60)
        with open(a) as f:
            self.assertEqual(f.read(), 'quarterly figures\n')
        wait_for('the idle icon', lambda: self.tray_state(item) == 'Vornex Sentry')
        exit_entry = [e for e in self.menu(item)[1] if e[1] == 'Exit Vornex Sentry'][0]
        self.assertTrue(exit_entry[2])
        with open(os.path.join(self.config, 'vornex', 'com.vornexsoft.sentry.json')) as f:
            self.assertNotIn('AutoArchive', json.load(f))
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=20), 0)

    def test_an_end_request_while_the_log_in_run_asks_ends_the_agent(self):
        # The run's progress window keeps itself open; the end must not wait for it.
        self.write('docs/notes.txt', 'first\n')
        archive = self.encrypt_at_logout(os.path.join(self.home, 'docs'))
        back = self.write('docs/notes.txt', 'written meanwhile\n')

        agent = self.start()
        dialog = wait_for('the decryption passphrase dialog', lambda: self.window('Vornex Sentry'))
        self.type_passphrase(dialog, 1)
        wait_for('the question about the item back in its place',
                 lambda: self.window('Vornex Decrypt'))
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=20), 0)
        # Nothing was lost: the archive stays, and so does the file written meanwhile.
        self.assertTrue(os.path.exists(archive))
        with open(back) as f:
            self.assertEqual(f.read(), 'written meanwhile\n')

    def probe(self, *actions, env=None):
        subprocess.run([PROBE, *actions], env=env or self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_closing_actions_reach_logind_and_the_session_manager(self):
        self.settings()
        self.probe('shutdown', 'logout')
        self.assertEqual([c[1] for c in self.logind_mock.GetMethodCalls('PowerOff')], [[True]])
        self.probe('restart')
        self.assertEqual([c[1] for c in self.logind_mock.GetMethodCalls('Reboot')], [[True]])

        # No desktop session manager: logind ends the session itself.
        session = dbus.Interface(self.get_dbus(True).get_object(
            'org.freedesktop.login1', '/org/freedesktop/login1/session/c1'), dbusmock.MOCK_IFACE)
        session.ClearCalls()
        self.probe('logout')
        self.assertEqual(len(session.GetMethodCalls('Terminate')), 1)

        # A desktop's session manager is asked instead, with its own confirmation.
        desktops = [
            ('org.gnome.SessionManager', '/org/gnome/SessionManager', 'org.gnome.SessionManager',
             'Logout', 'u', [0]),
            ('org.kde.LogoutPrompt', '/LogoutPrompt', 'org.kde.LogoutPrompt', 'promptLogout', '',
             []),
            ('org.kde.ksmserver', '/KSMServer', 'org.kde.KSMServerInterface', 'logout', 'iii',
             [1, 0, -1]),
            ('org.xfce.SessionManager', '/org/xfce/SessionManager', 'org.xfce.Session.Manager',
             'Logout', 'bb', [True, True]),
        ]
        for name, path, interface, method, signature, arguments in desktops:
            with self.subTest(name):
                server = self.spawn_server(name, path, interface, stdout=subprocess.DEVNULL)
                try:
                    manager = dbus.Interface(self.get_dbus().get_object(name, path),
                                             dbusmock.MOCK_IFACE)
                    manager.AddMethod(interface, method, signature, '', '')
                    self.probe('logout')
                    self.assertEqual([c[1] for c in manager.GetMethodCalls(method)], [arguments])
                    self.assertEqual(len(session.GetMethodCalls('Terminate')), 1)
                finally:
                    server.terminate()
                    server.wait()

        # Without logind nothing can take the request: logged, and the user is told.
        self.probe('shutdown', env=dict(self.env, DBUS_SYSTEM_BUS_ADDRESS='unix:path=/nonexistent'))
        logind = '(Sent to org.freedesktop.login1)'
        self.assertEqual(self.log(), [
            'Sending "Shut Down":', logind, 'Sending "Restart":', logind,
            'Sending "Log Out":', logind] +
            sum([['Sending "Log Out":', f'(Sent to {d[0]})'] for d in desktops], []) + [
            'Sending "Shut Down":',
            '(Unsuccessful: neither systemd-logind nor a desktop session manager is there to '
            'take it)'])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
